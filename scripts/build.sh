#!/usr/bin/env bash
# Configures and builds the player, its tests and the runnable tree (build/run).
# The project's own builds (and so CI) treat warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${SONVEY_BUILD_DIR:-build}
source scripts/compiler_cache.sh
if [ ! -f "$BUILD_DIR/build.ninja" ] || ! grep -q '^SONVEY_WERROR:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt" ||
  { ((${#CCACHE_LAUNCHER[@]})) && ! grep -q '^CMAKE_CXX_COMPILER_LAUNCHER:.*=ccache$' "$BUILD_DIR/CMakeCache.txt"; }; then
  # Line tables (-g1) are enough for backtraces and a debugger's stepping, and compile about a third
  # faster than full debug information. The benchmarks are built where they are run (README).
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONVEY_WERROR=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "${CCACHE_LAUNCHER[@]}" >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)"
