#!/usr/bin/env bash
# The browser group: W1 at scale 1 and scale 10 through the console program and through the page as a
# person uses it, in one call (bench/browser_w1.mjs). Builds what is missing (build/ruleval,
# build-wasm/page/index.html, tests/browser/node_modules, the W1 data; the scale-10 data only when --scale10
# names no file) and passes its arguments to bench/browser_w1.mjs (--rounds N, --bin PATH, --page PATH,
# --scale1 PATH, --scale10 PATH, --cold).
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=/usr/share/nodejs
jobs=$(nproc)
if [ ! -x build/ruleval ]; then
  cmake --preset release > /dev/null && cmake --build build -j "$jobs" --target ruleval > /dev/null
fi
if [ ! -f build-wasm/page/index.html ]; then
  cmake --preset wasm > /dev/null && cmake --build build-wasm -j "$jobs" > /dev/null
fi
if [ ! -d tests/browser/node_modules/puppeteer-core ]; then
  (cd tests/browser && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error > /dev/null)
fi
python3 bench/gen.py --workloads w1 > /dev/null
if [[ " $* " != *" --scale10 "* ]]; then
  python3 bench/gen.py --workloads scale10 > /dev/null
fi
node bench/browser_w1.mjs "$@"
