#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the main suite, the tools' own
# tests, then the C++ tests under sanitizers (scripts/sanitize.sh), then the fuzz targets
# (scripts/fuzz.sh). Every stage runs whatever the others did; any failure fails the script.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${SONVEY_BUILD_DIR:-build}

summary=()
passed=0
failed=0

# stage NAME COMMAND...: runs the command and notes its outcome and time.
stage() {
  local name=$1 start result
  shift
  start=$(date +%s)
  echo "==== $name"
  if "$@"; then
    result=passed
    passed=$((passed + 1))
  else
    result=FAILED
    failed=$((failed + 1))
  fi
  summary+=("$(printf '%-12s %-7s %5d s' "$name" "$result" $(($(date +%s) - start)))")
}

stage deps bash scripts/deps.sh
stage build bash scripts/build.sh
stage ctest ctest --test-dir "$BUILD_DIR" --output-on-failure -j2
if [ -d tools/tests ]; then
  stage tools python3 -m unittest discover -s tools/tests
fi
stage sanitizers bash scripts/sanitize.sh
stage fuzz bash scripts/fuzz.sh

echo "==== summary"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
((failed == 0))
