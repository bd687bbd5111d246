#!/usr/bin/env bash
# Starts an installed or unpacked mojimekuri-house with its packaged settings file on free loopback
# ports (as USER, when one is named), asks its /healthz, stops it with SIGTERM; prints the answer
# and what the program wrote, and passes only when it answered "ok" and stopped with status 0.
# usage: HouseRuns.sh BIN CONF DATA_DIR [USER]
set -u
bin=$1 conf=$2 data=$3 user=${4:-}
out=$(mktemp)
run=("$bin" serve --config "$conf" --set "data_dir=$data" --set listen=127.0.0.1:0 --set admin_listen=127.0.0.1:0)
[ -n "$user" ] && run=(setpriv --reuid="$user" --regid="$user" --init-groups -- "${run[@]}")
"${run[@]}" >"$out" 2>&1 &
pid=$!
for _ in $(seq 1 100); do grep -q '^admin ' "$out" && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
port=$(sed -n 's|^house http://127.0.0.1:||p' "$out")
answer=
if [ -n "$port" ]; then
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /healthz HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  answer=$(tail -n 1 <&3)
  exec 3<&-
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
echo "healthz: $answer"
cat "$out"
rm -f "$out"
[ "$answer" = ok ] && [ "$status" -eq 0 ]
