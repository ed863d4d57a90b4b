#!/usr/bin/env bash
# Runs a test with a data folder and a profile of its own, emptied first: LOCALAPPDATA, USERPROFILE
# and XDG_DATA_HOME under DIR, so no test sees the developer's data or what another test left.
#   fresh_home.sh DIR COMMAND...
set -euo pipefail
home=$1
shift
rm -rf "$home"
mkdir -p "$home/appdata" "$home/profile"
export LOCALAPPDATA="$home/appdata" USERPROFILE="$home/profile" XDG_DATA_HOME="$home/appdata"
exec "$@"
