#!/usr/bin/env bash
# Runs a command on a private X server; the web engine needs a display and, as root, no sandbox.
# Xvfb chooses a free display itself and names it (-displayfd), so tests started at the same moment
# never race for one number, as `xvfb-run -a` lets them.
set -uo pipefail
export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_QPA_PLATFORM=xcb
scratch=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
if ! read -r -t 30 number <"$scratch/display" || [ -z "$number" ]; then
  echo "with_xvfb: the X server did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset XAUTHORITY
"$@"
