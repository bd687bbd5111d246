#!/usr/bin/env bash
# Puts the browser tests of the web build and their pinned npm packages into DIR (in a build tree,
# never the source tree); `npm ci` runs only when the lock file changed since the last run.
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
dir=${1:?build folder}
mkdir -p "$dir"
cp "$src/package.json" "$src/package-lock.json" "$src"/*.mjs "$dir/"
if ! cmp -s "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json" 2>/dev/null; then
  command -v npm >/dev/null || { echo "npm is missing: run scripts/install-deps" >&2; exit 1; }
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json"
fi
