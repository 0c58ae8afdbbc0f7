// The program's words: the console message and the exit code of every outcome. The one place where its
// sentences are worded.
#pragma once

#include <string>

#include "driver/records/status.h"

// A fact as "nev(v1,v2)", as messages quote it.
std::string describe_fact(const Predikatumszimbolum_tipus& fact);
// The console message of a failure, ending with CR LF.
std::string message_for(const status& s);
// The exit code of an outcome: 0 for success.
int exit_code_for(const status& s);
