#!/usr/bin/env bash
# Builds the browser page (preset wasm: Debian's emscripten, into build-wasm/page/index.html) and drives it in
# Debian's chromium, headless, through puppeteer-core (pinned in tests/browser/package-lock.json; it never
# downloads a browser): every golden case through window.ruleval.run, every example through the page, and the
# page's areas one file each in tests/browser/page/, on node's test runner, several files at once (sharing one
# browser, each file in a context of its own). The build itself installs the page's editor packages, pinned in
# web/package-lock.json, with npm ci into build-wasm/page-packages/. Screenshots land in
# build-wasm/page/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=common.sh
source scripts/common.sh
started=$(date +%s)

need_packages=()
command -v em++ > /dev/null || need_packages+=(emscripten)
command -v chromium > /dev/null || need_packages+=(chromium)
command -v node > /dev/null || need_packages+=(nodejs)
command -v npm > /dev/null || need_packages+=(npm)
command -v cmake > /dev/null || need_packages+=(cmake)
install_packages "${need_packages[@]}"
# The page's test dependencies (puppeteer-core, pinned by the lock file; it never downloads a browser).
(cd tests/browser && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error > /dev/null)
[ "${1:-}" = --install-only ] && exit 0

werror=OFF
[ "${CI:-}" = true ] && werror=ON
# Debian's emscripten finds its JavaScript helpers only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs
echo "== wasm build"
cmake --preset wasm -DRULEVAL_WERROR=$werror > /dev/null
cmake --build build-wasm -j "$(nproc)" > /dev/null

echo "== page explanations, large-run files, the page's modules and origins (node, no browser)"
node --test --test-reporter=dot tests/browser/explain_test.mjs tests/browser/page_files_test.mjs \
  tests/browser/page_modules_test.mjs tests/browser/origins_trace_test.mjs tests/browser/link_inflate_test.mjs \
  tests/browser/origins_test.mjs

echo "== browser tests"
# One browser for all the files (each works in a context of its own, with its own storage and downloads),
# ended with this script.
endpoint=$(mktemp)
node tests/browser/page/start_browser.mjs > "$endpoint" &
browser_pid=$!
trap 'kill "$browser_pid" 2> /dev/null || true; wait "$browser_pid" 2> /dev/null || true; rm -f "$endpoint"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
until [ -s "$endpoint" ]; do
  kill -0 "$browser_pid" 2> /dev/null || { echo "the browser did not start" >&2; exit 1; }
  sleep 0.2
done
# The files that take longest start first, so that the others fill the time beside them. A failure is
# reported with its file and line. Every wait in them is bounded (tests/browser/page/browser.mjs,
# WAIT_MS) far beyond a quiet run; the runner adds no timeout of its own.
files=(tests/browser/page/million.test.mjs tests/browser/page/picture.test.mjs
       tests/browser/page/accessibility.test.mjs)
for file in tests/browser/page/*.test.mjs; do
  [[ " ${files[*]} " == *" $file "* ]] || files+=("$file")
done
cores=$(nproc)
RULEVAL_BROWSER_WS=$(head -n 1 "$endpoint") \
  node --test --test-concurrency=${RULEVAL_TEST_FILES_AT_ONCE:-$((cores < 4 ? cores : 4))} --test-reporter=tap "${files[@]}"
echo "browser stage: $(($(date +%s) - started)) s"
