#!/usr/bin/env bash
# A login flood beside the devices: the Property answer's p50/p99 (wrk, keep-alive connections on
# loopback) and the service's peak memory (VmHWM), once without and once with 64 workers sending
# wrong passwords to the admin page, each from its own loopback address (127.0.0.2 ...) and each
# under the per-address login limit (a burst of 9, then one every 7 s). Every attempt names a user
# of its own, so that no per-user delay spares the service its password check. Each run has a
# fresh process and store; everything stops by itself after SECONDS. Prints one JSON object.
# usage: bench/house_flood.sh [SECONDS]   (after scripts/build default; HOUSE_BIN to measure another build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
workers=${HOUSE_FLOOD_WORKERS:-64}
bin=${HOUSE_BIN:-build/bin/mojimekuri-house}
[ -x "$bin" ] || { echo "build first: scripts/build default" >&2; exit 1; }
for tool in wrk curl jq; do command -v $tool >/dev/null || { echo "$tool is missing: scripts/install-deps" >&2; exit 1; }; done

work=$(mktemp -d /tmp/mojihouse-flood.XXXXXX)
pid=
flooders=()
cleanup() {
  for f in "${flooders[@]}"; do kill "$f" 2>/dev/null || true; done
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/property.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "Mode=Property&Bundle=test.bundle"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA

# One flooding worker: login form, then a wrong password, from its own address, until `until`.
flood() {
  local n=$1 admin=$2 until=$3 jar=$work/jar.$1 sent=0
  local from=127.0.0.$((n + 2))
  while [ "$(date +%s)" -lt "$until" ]; do
    local page token
    page=$(curl -s -m 30 --interface "$from" -c "$jar" "$admin/login" || true)
    token=$(sed -n 's/.*name="login_token" value="\([0-9a-f]*\)".*/\1/p' <<<"$page")
    [ -n "$token" ] && curl -s -m 30 -o /dev/null --interface "$from" -b "$jar" -c "$jar" \
      --data-urlencode "login_token=$token" --data-urlencode "user=flood$n-$sent" \
      --data-urlencode "password=not the password $sent" "$admin/login" || true
    sent=$((sent + 1))
    [ "$sent" -ge 9 ] && sleep 7
  done
  echo "$sent" >"$work/sent.$n"
}

run() {  # label, flood (0 or 1)
  local label=$1 with_flood=$2
  rm -rf "$work/data"
  local settings=(--set "data_dir=$work/data" --set listen=127.0.0.1:0 --set admin_listen=127.0.0.1:0
                  --set access_log=off --set rate_limit=0)
  printf 'the admin password\n' | "$bin" admin "${settings[@]}" user-add ops >/dev/null
  "$bin" admin "${settings[@]}" version test.bundle Android jp.mojimekuri.app 1.2.0 >/dev/null
  "$bin" serve "${settings[@]}" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 1 100); do grep -q '^admin ' "$work/out" && break; sleep 0.1; done
  local url admin
  url=$(sed -n 's/^house //p' "$work/out")
  admin=$(sed -n 's/^admin //p' "$work/out"); admin=${admin%/}
  [ -n "$url" ] || { cat "$work/err" >&2; exit 1; }
  wrk -t 2 -c 16 -d 2s -s "$work/property.lua" "$url/appli/AppProperty/mysql_GetData.php" >/dev/null  # warm-up
  local until=$(( $(date +%s) + seconds + 1 ))
  flooders=()
  rm -f "$work"/sent.*
  if [ "$with_flood" = 1 ]; then
    for n in $(seq 0 $((workers - 1))); do flood "$n" "$admin" "$until" & flooders+=($!); done
    sleep 1
  fi
  wrk -t 2 -c 16 -d "${seconds}s" --latency -s "$work/property.lua" "$url/appli/AppProperty/mysql_GetData.php" >"$work/wrk"
  local hwm
  hwm=$(awk '/^VmHWM/{print $2}' "/proc/$pid/status")
  for f in "${flooders[@]}"; do wait "$f" 2>/dev/null || true; done
  flooders=()
  local attempts=0
  for f in "$work"/sent.*; do [ -f "$f" ] && attempts=$((attempts + $(cat "$f"))); done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  ms() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) ; else if (v ~ /s$/) n *= 1000; printf "%.3f\n", n }'; }
  jq -n --arg which "$label" --argjson p50 "$(ms "$(awk '$1=="50%"{print $2}' "$work/wrk")")" \
    --argjson p99 "$(ms "$(awk '$1=="99%"{print $2}' "$work/wrk")")" \
    --argjson rps "$(awk '/^Requests\/sec/{print $2}' "$work/wrk")" \
    --arg errors "$(awk '/Non-2xx|Socket errors/{printf "%s; ", $0}' "$work/wrk" | sed 's/ \+/ /g')" \
    --argjson mib "$(awk -v k="$hwm" 'BEGIN { printf "%.1f\n", k / 1024 }')" --argjson attempts "$attempts" \
    '{($which): {property_p50_ms: $p50, property_p99_ms: $p99, requests_per_second: $rps,
                 wrk_errors: $errors, peak_rss_mib: $mib, login_attempts_sent: $attempts}}'
}

echo "house_flood: ${seconds}s without, then ${seconds}s with $workers flooding workers" >&2
quiet=$(run without_flood 0)
flooded=$(run with_flood 1)
jq -n --argjson a "$quiet" --argjson b "$flooded" --arg bin "$bin" --argjson cores "$(nproc)" \
  --arg load "$(cut -d' ' -f1-3 /proc/loadavg)" --argjson seconds "$seconds" --argjson workers "$workers" \
  '{house_flood: ({what: "device Property answer under a login flood: wrk -t 2 -c 16 on loopback; peak RSS is the service process VmHWM",
                   binary: $bin, cores: $cores, load_average: $load, seconds: $seconds, flood_workers: $workers,
                   goal: {property_p99_ms: 5, peak_rss_mib: 100}} + $a + $b)}
   | .house_flood.goals_met = (.house_flood.with_flood.property_p99_ms < 5 and .house_flood.with_flood.peak_rss_mib < 100)'
