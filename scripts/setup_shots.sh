#!/bin/sh
# Pictures of every page of the setup wizard and the uninstall window, through the programs' own
# --shot hook, into BUILD/setup-shots. Nothing outside a scratch folder is touched: the install of
# the done page goes there in sandbox mode.
#   scripts/setup_shots.sh [BUILD]
set -eu
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
program="$build/setup/program/sonveyplayer-setup"
payload="$build/setup/payload.zip"
shots="$build/setup-shots"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$shots" "$scratch/home" "$scratch/local" "$scratch/tmp"
export QT_QPA_PLATFORM=offscreen ZK_SETUP_SANDBOX=1 HOME="$scratch/home" LOCALAPPDATA="$scratch/local" \
  USERPROFILE="$scratch/home" XDG_DATA_HOME="$scratch/local" TMPDIR="$scratch/tmp"

shot() {
  name=$1
  shift
  "$program" --shot "$shots/$name.png" "$@" >/dev/null 2>&1 || echo "failed: $name" >&2
}

for page in 0 1 2 3 4; do
  shot "setup-$page" --payload "$payload" --page "$page"
done
shot setup-0-no-payload --payload "$scratch/missing.zip" --page 0
shot setup-3-installed --payload "$payload" --auto --target "$scratch/home/apps/sonveyplayer"
shot setup-4-update-failed --update "$scratch/nowhere" --payload "$scratch/missing.zip"
for page in 0 1 2; do
  shot "uninstall-$page" --uninstall --install-dir /opt/apps/sonveyplayer --page "$page"
  shot "uninstall-preview-$page" --uninstall-preview --install-dir /opt/apps/sonveyplayer --page "$page"
done
ls "$shots"
