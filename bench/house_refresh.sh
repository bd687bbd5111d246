#!/usr/bin/env bash
# Two instances of the house web service on one throw-away PostgreSQL server (loopback only): how
# long a change made beside them (by the admin command) takes to reach an instance's answers,
# median and max over CHANGES changes. Each instance polls the store's revision at the default
# (1000 ms) as its fallback.
# usage: bench/house_refresh.sh [CHANGES] [HOUSE_BIN]   (after scripts/build default; HOUSE_BIN
# defaults to build/bin/mojimekuri-house, name another build of it to compare)
set -euo pipefail
cd "$(dirname "$0")/.."
changes=${1:-50}
bin=$(realpath "${2:-build/bin/mojimekuri-house}")
probe=build/bin/bench_house_refresh
[ -x "$bin" ] && [ -x "$probe" ] || { echo "build first: scripts/build default" >&2; exit 1; }

work=$(mktemp -d /tmp/mojihouse-refresh.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  tests/server/pg_test_server.sh stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

tests/server/pg_test_server.sh start "$work/pg" 2>/dev/null
if grep -q '^skip' "$work/pg/conninfo"; then
  echo "skipped: $(cat "$work/pg/conninfo")"
  exit 0
fi
store="postgresql:$(cat "$work/pg/conninfo") dbname=postgres"
"$bin" admin --set "store=$store" maintenance off >/dev/null
ports=()
for n in 1 2; do
  "$bin" serve --set "store=$store" --set "data_dir=$work/data$n" --set listen=127.0.0.1:0 \
    --set admin_listen=127.0.0.1:0 --set access_log=off --set threads=2 >"$work/out$n" 2>"$work/err$n" &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q '^admin ' "$work/out$n" && break; sleep 0.1; done
  url=$(sed -n 's/^house //p' "$work/out$n")
  [ -n "$url" ] || { cat "$work/err$n" >&2; exit 1; }
  ports+=("${url##*:}")
done
printf 'two instances on PostgreSQL, %s, %s cores, load average %s\n' "$bin" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"
for n in 0 1; do
  printf 'instance %d: ' $((n + 1))
  "$probe" "$bin" "$store" "${ports[$n]}" "$changes"
done
