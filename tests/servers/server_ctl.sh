#!/bin/sh
# Starts or stops one test HTTPS server for CTest fixtures.
#   server_ctl.sh start <state dir> <cert> <key> [more server arguments]
#   server_ctl.sh stop <state dir>
# The state dir receives "port" (the port the server bound), "record.log" and
# "pid". The server picks a free port itself, so suites can run side by side.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cmd=$1; dir=$2; shift 2
case "$cmd" in
  start)
    cert=$1; key=$2; shift 2
    mkdir -p "$dir"
    rm -f "$dir/port" "$dir/record.log"
    : > "$dir/record.log"
    /usr/bin/python3 "$here/https_server.py" --cert "$cert" --key "$key" \
      --port-file "$dir/port" --record-file "$dir/record.log" "$@" \
      </dev/null >"$dir/server.log" 2>&1 &
    echo $! > "$dir/pid"
    for _ in $(seq 200); do
      [ -s "$dir/port" ] && exit 0
      kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
      sleep 0.05
    done
    echo "test server did not start:"; cat "$dir/server.log"; exit 1
    ;;
  stop)
    if [ -f "$dir/pid" ]; then
      kill "$(cat "$dir/pid")" 2>/dev/null || true
      rm -f "$dir/pid"
    fi
    ;;
  *) echo "usage: $0 start|stop <dir> ..." >&2; exit 2 ;;
esac
