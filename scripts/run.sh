#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player. Extra arguments go to the player.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BUILD_DIR=${SONVEY_BUILD_DIR:-build}

# The local demo catalog service (generated on first use); the player finds it through ZK_*.
eval "$(tools/demo.sh start)"

# Chromium refuses its sandbox as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: running on a virtual one (xvfb-run)" >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/run/sonveyplayer" "$@"
fi
exec "$BUILD_DIR/run/sonveyplayer" "$@"
