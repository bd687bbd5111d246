#!/usr/bin/env bash
# Starts (or stops) a throw-away PostgreSQL server for the store tests: a new cluster in a
# temporary folder, on a free loopback port, trust login for the user "house". Writes its
# connection line to DIR/conninfo, or "skip: ..." there when the server programs are missing.
# As root the cluster runs as a dedicated unprivileged user, since PostgreSQL refuses root.
set -euo pipefail
cmd=${1:?start or stop}
dir=${2:?state folder}
mkdir -p "$dir"

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u mojihouse-pg -- "$@"; else "$@"; fi
}

case "$cmd" in
  start)
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
      echo "skip: the PostgreSQL server programs are not installed (Debian package postgresql)" > "$dir/conninfo"
      echo "PostgreSQL server programs missing; the PostgreSQL store tests will skip" >&2
      exit 0
    fi
    if [ -f "$dir/datadir" ]; then "$0" stop "$dir" || true; fi
    if [ "$(id -u)" -eq 0 ] && ! id mojihouse-pg >/dev/null 2>&1; then
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin mojihouse-pg
    fi
    data=$(mktemp -d /tmp/mojihouse-pg.XXXXXX)
    [ "$(id -u)" -eq 0 ] && chown mojihouse-pg "$data"
    echo "$data" > "$dir/datadir"
    as_owner "$bin/initdb" -D "$data/cluster" -U house -A trust --no-sync -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    for attempt in $(seq 1 20); do
      port=$((20000 + RANDOM % 20000))
      if as_owner "$bin/pg_ctl" -D "$data/cluster" -l "$data/server.log" -w -t 30 start \
          -o "-p $port -k $data -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" >/dev/null 2>&1; then
        echo "host=127.0.0.1 port=$port user=house connect_timeout=10" > "$dir/conninfo"
        echo "PostgreSQL test server on 127.0.0.1:$port (data in $data)" >&2
        exit 0
      fi
    done
    cat "$data/server.log" >&2 || true
    echo "cannot start the PostgreSQL test server" >&2
    exit 1
    ;;
  stop)
    if [ -f "$dir/datadir" ]; then
      data=$(cat "$dir/datadir")
      if [ -n "$bin" ] && [ -d "$data/cluster" ]; then
        as_owner "$bin/pg_ctl" -D "$data/cluster" -m immediate -w stop >/dev/null 2>&1 || true
      fi
      rm -rf "$data"
      rm -f "$dir/datadir"
    fi
    rm -f "$dir/conninfo"
    ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
