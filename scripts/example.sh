#!/usr/bin/env bash
# Builds ruleval (build/ruleval) and runs it on examples/family.txt, then shows the output file.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release > /dev/null
cmake --build build -j "$(nproc)" --target ruleval > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/family.txt "$work/"
(cd "$work" && "$OLDPWD/build/ruleval" family.txt family.out.txt)
echo "---- family.out.txt"
tr -d '\r' < "$work/family.out.txt"
