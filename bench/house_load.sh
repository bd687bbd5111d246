#!/usr/bin/env bash
# Load benchmark of the house web service: the Property request with 64 keep-alive connections
# on loopback (wrk), answered from the store on every request (SQLite, PostgreSQL) and from the
# in-memory cache of the published state. Prints requests per second and p50/p99 latency.
# usage: bench/house_load.sh [SECONDS]   (after scripts/build default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
# wrk shares the machine. From the cache a request never waits, so a few I/O threads serve best;
# from a store each thread waits on its queries, so more of them are kept busy.
cache_threads=${HOUSE_BENCH_CACHE_THREADS:-4}
store_threads=${HOUSE_BENCH_STORE_THREADS:-16}
bin=build/bin/mojimekuri-house
[ -x "$bin" ] || { echo "build first: scripts/build default" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing: scripts/install-deps" >&2; exit 1; }

work=$(mktemp -d /tmp/mojihouse-bench.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  tests/server/pg_test_server.sh stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/property.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "Mode=Property&Bundle=test.bundle"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA

# One run: store address, cache on/off, label.
run() {
  local store=$1 cache=$2 label=$3 threads=$4
  local settings=(--set "store=$store" --set "data_dir=$work/data" --set listen=127.0.0.1:0
                  --set admin_listen=127.0.0.1:0 --set access_log=off --set rate_limit=0 --set "cache=$cache"
                  --set "threads=$threads" --set store_pool=64)
  "$bin" admin "${settings[@]}" version test.bundle Android jp.mojimekuri.app 1.2.0 >/dev/null
  "$bin" admin "${settings[@]}" maintenance off >/dev/null
  "$bin" serve "${settings[@]}" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 1 100); do grep -q '^admin ' "$work/out" && break; sleep 0.1; done
  local url
  url=$(sed -n 's/^house //p' "$work/out")
  [ -n "$url" ] || { cat "$work/err" >&2; exit 1; }
  local body
  body=$(curl -s -d Mode=Property -d Bundle=test.bundle "$url/appli/AppProperty/mysql_GetData.php" 2>/dev/null || true)
  wrk -t 4 -c 64 -d 2s -s "$work/property.lua" "$url/appli/AppProperty/mysql_GetData.php" >/dev/null  # warm-up
  wrk -t 4 -c 64 -d "${seconds}s" --latency -s "$work/property.lua" "$url/appli/AppProperty/mysql_GetData.php" >"$work/wrk"
  local rps p50 p99 errors
  rps=$(awk '/^Requests\/sec/{print $2}' "$work/wrk")
  p50=$(awk '$1=="50%"{print $2}' "$work/wrk")
  p99=$(awk '$1=="99%"{print $2}' "$work/wrk")
  errors=$(awk '/Non-2xx|Socket errors/{print}' "$work/wrk" | tr '\n' ' ')
  printf '%-40s %8s %12s %10s %10s  %s\n' "$label" "$threads" "$rps" "$p50" "$p99" "${errors:-no errors}"
  [ -n "${HOUSE_BENCH_VERBOSE:-}" ] && { echo "$body"; cat "$work/wrk"; }
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

printf 'Property, 64 connections, %ss each, %s cores, load average %s\n' "$seconds" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"
printf '%-40s %8s %12s %10s %10s\n' "answered from" "threads" "requests/s" "p50" "p99"
run "sqlite:$work/data/house.sqlite" off "SQLite store, every request" "$store_threads"
if tests/server/pg_test_server.sh start "$work/pg" 2>/dev/null && ! grep -q '^skip' "$work/pg/conninfo"; then
  run "postgresql:$(cat "$work/pg/conninfo") dbname=postgres" off "PostgreSQL store, every request" "$store_threads"
else
  echo "PostgreSQL store: skipped ($(cat "$work/pg/conninfo" 2>/dev/null || echo 'server did not start'))"
fi
run "sqlite:$work/data/house.sqlite" on "in-memory cache of the published state" "$cache_threads"
