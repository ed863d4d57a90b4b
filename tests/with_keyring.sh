#!/usr/bin/env bash
# Runs a command against a real, unlocked Secret Service: a private session bus with a fresh
# gnome-keyring in a throw-away HOME, so tests never see the developer's own keyring.
set -euo pipefail
if [ -z "${SONVEY_IN_KEYRING:-}" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/home" "$scratch/run"
  chmod 700 "$scratch/run"
  HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" SONVEY_IN_KEYRING=1 \
    dbus-run-session -- "$0" "$@"
  exit $?
fi
eval "$(printf 'sonvey-tests' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
"$@"
status=$?
pkill -u "$(id -u)" -f "gnome-keyring-daemon.*$XDG_RUNTIME_DIR" 2>/dev/null || true
exit $status
