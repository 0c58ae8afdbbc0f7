# shellcheck shell=bash
# Sourced first by the whole-program test runners, with their arguments: takes a leading `--runner PROGRAM`
# into the array `launcher`, so that the binary starts as `PROGRAM BINARY ARG...` (Wine, for a Windows build).
launcher=()
if [[ ${1:-} == --runner && $# -ge 2 ]]; then
  launcher=("$2")
  [[ $2 == /* || $2 != */* ]] || launcher=("$PWD/$2")  # the run starts in another directory
  shift 2
fi
