/*
 * Turns an outcome status into the console message and the exit code that main prints and returns.
 * message_for switches on the failure kind; a file problem adds the failed step's words, the
 * quoted path, the system's description of a nonzero error code and, on a full disk, the byte
 * counts; bad input adds the line number and the problem's words. Each message that message_for
 * returns for a failure ends with CR LF.
 */
#include "driver/messages.h"

#include <string>

#include "driver/records/text.h"
#include "platform/platform.h"

namespace {

// What each file step says, before the path.
const char* file_step_words(file_step step) {
  // file_step::none has no words and falls through to the empty string, as does any value outside
  // the enumerators.
  switch (step) {
    case file_step::none: break;
    case file_step::open_input: return "a bemeneti fájl nem nyitható meg";
    case file_step::inspect_input: return "a bemeneti fájl nem vizsgálható meg";
    case file_step::read_input: return "a bemeneti fájl nem olvasható";
    case file_step::input_is_scratch:
      return "a bemeneti fájl a munkakönyvtár egyik munkafájlja (relaciok.tmp vagy adatok.tmp)";
    case file_step::output_is_scratch:
      return "a kimeneti fájl a munkakönyvtár egyik munkafájlja (relaciok.tmp vagy adatok.tmp)";
    case file_step::output_is_input: return "a kimeneti fájl azonos a bemeneti fájllal";
    case file_step::create_output: return "a kimeneti fájl nem hozható létre";
    case file_step::inspect_output: return "a kimeneti fájl nem vizsgálható meg";
    case file_step::write_output: return "a kimeneti fájl nem írható";
    case file_step::close_output: return "a kimeneti fájl nem zárható le";
    case file_step::delete_scratch: return "a munkafájl nem törölhető";
    case file_step::scratch_is_input_or_output:
      return "a munkafájl neve a bemeneti vagy a kimeneti fájlt jelöli, ezért nem törölhető";
    case file_step::create_scratch: return "a munkafájl nem hozható létre";
    case file_step::inspect_scratch: return "a munkafájl nem vizsgálható meg";
    case file_step::write_scratch: return "a munkafájl nem írható";
    case file_step::close_scratch: return "a munkafájl nem zárható le";
    case file_step::read_back_scratch: return "a munkafájl nem olvasható vissza";
    case file_step::scratch_changed: return "a munkafájl sérült: a futás közben megváltozott";
    case file_step::scratch_too_long: return "a munkafájl nem írható: több mint 2147483647 rekord";
    case file_step::scratch_no_room: return "a munkafájl nem fér el a lemezen";
  }
  return "";
}

// What is wrong with the input, after "Hibás bemenet, N. sor: ".
std::string input_problem_words(const status& s) {
  switch (s.problem()) {
    case input_problem::none: break;
    // Each input problem quotes the offending text carried by the status, so the sentence shows
    // what the reader saw.
    case input_problem::item_without_open: return "az elemből hiányzik a \"(\": " + quote_for_message(s.text());
    case input_problem::atom_without_close:
      return "a relációs atomból hiányzik a \")\": " + quote_for_message(s.text());
    case input_problem::header_without_open: return "a fejlécsorból hiányzik a \"(\": " + quote_for_message(s.text());
    case input_problem::comparison_without_operator:
      return "a szabály kiértékelésekor: az összehasonlításban nincs \"<\", \">\" vagy \"=\": " +
             quote_for_message(s.text());
    case input_problem::empty_argument:
      return "a szabály kiértékelésekor: üres argumentum a(z) " + quote_for_message(s.text()) + " atomban";
    case input_problem::fact_too_short:
      // The position is counted from zero and worded from one: a fact that lacks the value at
      // position 2 is reported as lacking its 3. value.
      return "a szabály kiértékelésekor a(z) " + quote_for_message(describe_fact(s.fact())) +
             " tényben nincs " + std::to_string(s.position() + 1) + ". érték, amelyet a(z) " +
             quote_for_message(s.text()) + " atom olvasna";
  }
  return "";
}

// The console message of a failure: the one place where the program's sentences are worded.
}  // namespace

// Spells the symbol out through format_atom, so a quoted fact reads as nev(v1,v2), as atoms are
// written elsewhere.
std::string describe_fact(const Predikatumszimbolum_tipus& fact) { return format_atom(fact); }

std::string message_for(const status& s) {
  switch (s.kind()) {
    case failure::none:
      return {};
    case failure::usage:
      return "Hiba a paraméterekkel.\nFuttatás: ruleval.exe input_file output_file\n\r\n";
    case failure::input_missing:
      return "Az input fájl nem létezik!\r\n";
    case failure::no_facts:
    // Both kinds print the same sentence; only their exit codes, 2 and 3, tell them apart.
    case failure::no_rules:
      return "Hiba történt!\r\n";
    case failure::bad_input:
      return "Hibás bemenet, " + std::to_string(s.line()) + ". sor: " + input_problem_words(s) + "\r\n";
    case failure::rules_wait: {
      std::string text = "Hiba: a szabályok egymásra várnak, ezért nem értékelhetők ki; a várakozó szabályok sorai: ";
      for (std::size_t i = 0; i < s.waiting().size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(s.waiting()[i]);
      }
      return text + "\r\n";
    }
    case failure::file_problem: {
      std::string text = std::string("Fájlhiba: ") + file_step_words(s.step()) + ": " + quote_for_message(s.path(), 200);
      // A system error of 0 means the step failed without one, as the path checks do, and adds
      // nothing.
      if (s.system_error() != 0) text += ": " + platform::describe_error(s.system_error());
      if (s.step() == file_step::scratch_no_room) {
        text += ": még " + std::to_string(s.needed_bytes()) + " bájt helyre volna szüksége, de csak " +
                std::to_string(s.free_bytes()) + " bájt szabad";
      }
      return text + "\r\n";
    }
    case failure::out_of_memory:
      return "Hiba: elfogyott a memória.\r\n";
    case failure::too_many:
      // The numbers spelled out match limits in records.h: symbol indices are signed 32-bit
      // (symbol_table's default capacity), listed texts count up to 2^30 (text_store::list), and
      // fact and value positions are 32-bit.
      if (s.limit() == count_limit::symbols) {
        return "Hiba: túl sok atom: a program legfeljebb 2147483647 atomot tárol.\r\n";
      }
      if (s.limit() == count_limit::texts) {
        return "Hiba: túl sok szöveg: a program legfeljebb 1073741824 külön nyilvántartott szöveget tárol.\r\n";
      }
      // Every other limit, including the length_error that main reports as count_limit::values,
      // gets the values sentence.
      return "Hiba: túl sok érték: a program legfeljebb 4294967295 értéket tárol.\r\n";
  }
  return {};
}

int exit_code_for(const status& s) {
  switch (s.kind()) {
    case failure::none:
      return 0;
    case failure::usage:
    case failure::input_missing:
      return 1;
    case failure::no_facts:
      return 2;
    case failure::no_rules:
      return 3;
    case failure::bad_input:
      return 4;
    case failure::rules_wait:
      return 5;
    case failure::file_problem:
      return 6;
    case failure::out_of_memory:
    // Running out of memory and passing a count limit share code 7, as does any kind outside the
    // enumerators, after the switch.
    case failure::too_many:
      return 7;
  }
  return 7;
}
