#!/usr/bin/env bash
# Runs the local catalog service with the demo catalog for the player.
#
#   tools/demo.sh start    generate the catalog on first use, start the service, print the ZK_ exports
#   tools/demo.sh stop     stop the service started here
#   tools/demo.sh status   say whether it runs
#   tools/demo.sh env      print the ZK_ exports only
#
# `eval "$(tools/demo.sh start)"` leaves the player's overrides in the shell.
# SONVEY_DEMO_DIR (catalog and run files) and SONVEY_DEMO_PORT (catalog port;
# the media host takes the next one) change the defaults.
set -euo pipefail

TOOLS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DIR="${SONVEY_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/sonveyplayer-demo}"
PORT="${SONVEY_DEMO_PORT:-54321}"
MEDIA_PORT=$((PORT + 1))
HOST=127.0.0.1
PIDFILE="$DIR/service.pid"
LOG="$DIR/service.log"
KEY="$(cd "$TOOLS" && python3 -c 'import catalog_service; print(catalog_service.DEMO_KEY)')"

say() { echo "demo: $*" >&2; }

exports() {
  echo "export ZK_CATALOG_URL=http://$HOST:$PORT"
  echo "export ZK_CATALOG_KEY=$KEY"
  echo "export ZK_MEDIA_BASE=http://$HOST:$MEDIA_PORT"
}

# The pid in the pid file, when that process is still our service.
our_pid() {
  [[ -f "$PIDFILE" ]] || return 1
  local pid
  pid="$(cat "$PIDFILE")"
  [[ "$pid" =~ ^[0-9]+$ && -r "/proc/$pid/cmdline" ]] || return 1
  tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q "catalog_service.py" || return 1
  echo "$pid"
}

healthy() {
  python3 - "$HOST" "$PORT" <<'EOF' 2>/dev/null
import sys, urllib.request
with urllib.request.urlopen(f"http://{sys.argv[1]}:{sys.argv[2]}/__health", timeout=2) as r:
    sys.exit(0 if r.status == 200 else 1)
EOF
}

# Regenerate when the generator changed since the catalog was made.
ensure_catalog() {
  local stamp
  stamp="$(cat "$TOOLS/demo_catalog.py" "$TOOLS/demo_media.py" | sha256sum | cut -c1-32)"
  if [[ -f "$DIR/songs.json" && -d "$DIR/media" && "$(cat "$DIR/.stamp" 2>/dev/null)" == "$stamp" ]]; then
    return
  fi
  say "generating the demo catalog in $DIR"
  mkdir -p "$DIR"
  python3 "$TOOLS/demo_catalog.py" --out "$DIR" >&2
  echo "$stamp" >"$DIR/.stamp"
}

start() {
  if pid="$(our_pid)" && healthy; then
    say "already running (pid $pid)"
    exports
    return
  fi
  if pid="$(our_pid)"; then
    say "pid $pid does not answer; restarting it"
    kill "$pid" 2>/dev/null || true
    sleep 0.5
  fi
  ensure_catalog
  nohup python3 "$TOOLS/catalog_service.py" --data "$DIR" --host "$HOST" --port "$PORT" \
    --media-port "$MEDIA_PORT" >"$LOG" 2>&1 &
  echo $! >"$PIDFILE"
  for _ in $(seq 1 50); do
    if healthy; then
      say "catalog on http://$HOST:$PORT, media on http://$HOST:$MEDIA_PORT (pid $(cat "$PIDFILE"))"
      exports
      return
    fi
    if ! our_pid >/dev/null; then
      break
    fi
    sleep 0.2
  done
  say "the service did not start; its log:"
  tail -n 20 "$LOG" >&2 || true
  exit 1
}

stop() {
  if pid="$(our_pid)"; then
    kill "$pid"
    for _ in $(seq 1 25); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    say "stopped (pid $pid)"
  else
    say "not running"
  fi
  rm -f "$PIDFILE"
}

status() {
  if pid="$(our_pid)" && healthy; then
    say "running (pid $pid) on http://$HOST:$PORT"
  else
    say "not running"
    return 1
  fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  env) exports ;;
  *)
    echo "usage: $0 start|stop|status|env" >&2
    exit 2
    ;;
esac
