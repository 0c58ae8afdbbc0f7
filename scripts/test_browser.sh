#!/usr/bin/env bash
# Builds the browser page (preset wasm: Debian's emscripten, into build-wasm/page/index.html) and drives it in
# Debian's chromium, headless, through puppeteer-core (pinned in tests/browser/package-lock.json; it never
# downloads a browser): every golden case through window.ruleval.run, every example through the page.
# The build itself installs the page's editor packages, pinned in web/package-lock.json, with npm ci into
# build-wasm/page-packages/. Screenshots land in build-wasm/page/screenshots/.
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

echo "== page explanations, large-run files and the page's modules (node, no browser)"
node --test --test-reporter=dot tests/browser/explain_test.mjs tests/browser/page_files_test.mjs \
  tests/browser/page_modules_test.mjs tests/browser/origins_trace_test.mjs tests/browser/link_inflate_test.mjs

echo "== browser tests"
node tests/browser/test_browser.mjs
node --test --test-reporter=dot tests/browser/page/share_link_sizes.test.mjs
echo "browser stage: $(($(date +%s) - started)) s"
