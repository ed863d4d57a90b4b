#!/usr/bin/env bash
# Configures and builds the player, its tests and the runnable tree (build/run).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${SONVEY_BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)"
