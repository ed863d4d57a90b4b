#!/usr/bin/env bash
# Runs a command on a private X server; the web engine needs a display and, as root, no sandbox.
set -euo pipefail
export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
