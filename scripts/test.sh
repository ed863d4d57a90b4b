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
# The address-checked tree (tests and fuzz targets) builds in the background meanwhile, on what the
# tests leave idle.
source scripts/instrumented_build.sh
early_log=$(mktemp)
early_build ASAN "$early_log" address_tree_and_fuzzers "${SONVEY_ASAN_DIR:-build-asan}"
# A test that fails under that load gets a second run; one that fails twice fails the stage.
stage ctest ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 --repeat until-pass:2
if [ -d tools/tests ]; then
  stage tools python3 -m unittest discover -s tools/tests
fi
# Whatever it could not finish, the sanitizer stage builds (and reports) itself.
wait "$EARLY_ASAN"
rm -f "$early_log"
stage sanitizers bash scripts/sanitize.sh
stage fuzz bash scripts/fuzz.sh

echo "==== summary"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
((failed == 0))
