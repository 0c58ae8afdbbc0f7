#!/usr/bin/env bash
# W1 through window.ruleval.run in headless chromium against the native program, in the same run.
# Builds what is missing (build/ruleval, build-wasm/page/index.html, tests/browser/node_modules, the W1 data)
# and passes its arguments to bench/browser_w1.mjs (--rounds N, --bin PATH, --page PATH).
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=/usr/share/nodejs
if [ ! -x build/ruleval ]; then
  cmake --preset release > /dev/null && cmake --build build -j "$(nproc)" --target ruleval > /dev/null
fi
if [ ! -f build-wasm/page/index.html ]; then
  cmake --preset wasm > /dev/null && cmake --build build-wasm -j "$(nproc)" > /dev/null
fi
if [ ! -d tests/browser/node_modules/puppeteer-core ]; then
  (cd tests/browser && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error > /dev/null)
fi
python3 bench/gen.py --workloads w1 > /dev/null
node bench/browser_w1.mjs "$@"
