#!/usr/bin/env bash
# Benchmarks ruleval against SQLite and DuckDB: installs what the peers need
# when missing, then runs run.py with the given options (see run.py --help).
#
#   bench/run.sh [--pairs N] [--workloads w1,w2,w3,w4,w5,scaling,w6] [--bin PATH] [--out FILE]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
duckdb_node_api_version="1.5.6-r.1"

missing=()
command -v sqlite3 >/dev/null || missing+=(sqlite3)
[ -x /usr/bin/time ] || missing+=(time)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "installing Debian packages: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}" >&2
fi

peers="$here/.peers"
installed="$peers/node_modules/@duckdb/node-api/package.json"
if ! grep -q "\"version\": \"$duckdb_node_api_version\"" "$installed" 2>/dev/null; then
  echo "installing @duckdb/node-api@$duckdb_node_api_version into $peers" >&2
  mkdir -p "$peers"
  npm install --prefix "$peers" --no-audit --no-fund --no-save --loglevel=error \
    "@duckdb/node-api@$duckdb_node_api_version" >&2
fi

export LC_ALL=C.UTF-8
export BENCH_COMMAND="bench/run.sh${*:+ $*}"
exec python3 "$here/run.py" "$@"
