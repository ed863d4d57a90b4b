#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BUILD_DIR=${SONVEY_BUILD_DIR:-build}

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 || status=1
if [ -d tools/tests ]; then
  python3 -m unittest discover -s tools/tests || status=1
fi
exit $status
