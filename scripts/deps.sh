#!/usr/bin/env bash
# Installs the Debian packages the build, the player and the tests need.
# Quick when everything is present: dpkg is asked first, apt only for what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  qt6-webchannel-dev qt6-multimedia-dev qt6-httpserver-dev qt6-websockets-dev
  libqt6opengl6-dev libgl-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
  qt6-image-formats-plugins libcurl4-openssl-dev nlohmann-json3-dev libtag1-dev qtkeychain-qt6-dev
  libminizip-dev zlib1g-dev libssl-dev openssl libbenchmark-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools pulseaudio pulseaudio-utils
  mingw-w64 ffmpeg python3 python3-mutagen imagemagick fonts-inter-variable hyperfine
  fonts-noto-cjk fonts-noto-color-emoji
  clang libclang-rt-14-dev llvm
  patchelf wine wine64 tzdata
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2

  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node.js and npm come with the machine image; Debian's own npm package conflicts with it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
