#!/usr/bin/env bash
# The costs of explained runs, the picture and share links on the page (bench/explain.mjs). Builds what is
# missing (build/ruleval, build-wasm/page/index.html, tests/browser/node_modules, the W1 data and the inputs of
# bench/explain_inputs.py) and passes its arguments to bench/explain.mjs (--cap S, --rounds N, --only LIST,
# --bin PATH, --page PATH).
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
python3 bench/explain_inputs.py > /dev/null
node bench/explain.mjs "$@"
