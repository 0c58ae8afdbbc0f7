#!/usr/bin/env bash
# Counts the instructions that ruleval executes on the scale-1 workloads W1 to W5 under valgrind's cachegrind:
# a figure that does not depend on the machine's speed or load, for comparing two builds. Prints one line per
# workload: its name, the instruction count and the SHA-256 of the output file, so that builds that must write
# the same bytes can be checked to do so.
#
#   bench/instructions.sh [--bin PATH] [--data DIR] [--workloads w1,w2,w3,w4,w5]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="$here/../build/ruleval"
data="$here/.data"
workloads="w1,w2,w3,w4,w5"
while (($#)); do
  case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    --workloads) workloads="$2"; shift 2 ;;
    *) echo "usage: bench/instructions.sh [--bin PATH] [--data DIR] [--workloads w1,w2,w3,w4,w5]" >&2; exit 2 ;;
  esac
done
bin="$(realpath "$bin")"
if ! command -v valgrind >/dev/null; then
  echo "installing Debian package: valgrind" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends valgrind >&2
fi
python3 "$here/gen.py" --data "$data" --workloads "$workloads" >&2

export LC_ALL=C.UTF-8
for name in ${workloads//,/ }; do
  folder="$data/$name"
  [ "$name" = w2 ] && folder="$data/w2_x1"
  work="$(mktemp -d)"
  cp "$folder"/* "$work/"
  (
    cd "$work"
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$bin" input.txt output.txt \
      >/dev/null 2>cachegrind.txt || true
    count="$(sed -n 's/.*I *refs: *//p' cachegrind.txt | tr -d ,)"
    echo "$name $count $(sha256sum output.txt | cut -d' ' -f1)"
  )
  rm -rf "$work"
done
