#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the main suite, the tools' own
# tests, then the C++ tests under sanitizers (scripts/sanitize.sh), then the fuzz targets
# (scripts/fuzz.sh). Every stage runs whatever the others did; any failure fails the script. Nothing
# is run a second time: a test that fails fails its stage.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${SONVEY_BUILD_DIR:-build}
source scripts/counts.sh
SONVEY_COUNTS=$(mktemp)
export SONVEY_COUNTS

summary=()
status=0

# stage NAME COMMAND...: runs the command and notes its outcome and time. A stage that fails without
# having counted a failed test (a build, say) counts as one failure itself.
stage() {
  local name=$1 start result before after
  shift
  start=$(date +%s)
  before=$(count_sum | cut -d' ' -f2)
  echo "==== $name"
  if "$@"; then
    result=passed
  else
    result=FAILED
    status=1
    after=$(count_sum | cut -d' ' -f2)
    ((after > before)) || count_add 0 1
  fi
  summary+=("$(printf '%-12s %-7s %5d s' "$name" "$result" $(($(date +%s) - start)))")
}

stage deps bash scripts/deps.sh
# The doubles and tools are standard-library Python: they run on the system's python3 (the one
# deps.sh installs, with python3-mutagen) rather than through a version manager's shim on the PATH,
# which adds about 150 ms to each of the hundreds of starts.
if [ -x /usr/bin/python3 ] && [ "$(command -v python3)" != /usr/bin/python3 ]; then
  mkdir -p "$BUILD_DIR/system-bin"
  ln -sf /usr/bin/python3 "$BUILD_DIR/system-bin/python3"
  PATH="$(cd "$BUILD_DIR/system-bin" && pwd):$PATH"
  export PATH
fi
stage build bash scripts/build.sh
# The instrumented trees build in the background meanwhile, on what the tests leave idle: the
# address-checked tests, the thread-checked ones, then the fuzz targets.
source scripts/instrumented_build.sh
early_log=$(mktemp)
asan_built=$(mktemp -u)
tsan_built=$(mktemp -u)
early_build TREES "$early_log" sanitizer_trees "${SONVEY_ASAN_DIR:-build-asan}" "$asan_built" \
  "${SONVEY_TSAN_DIR:-build-tsan}" "$tsan_built" "${SONVEY_FUZZ_DIR:-build-fuzz}"
# The front end's unit tests write a report whose tests join the tally.
rm -f "$BUILD_DIR/ui-unit-report.json"
stage timeouts python3 scripts/check_timeouts.py "$BUILD_DIR"
stage ctest ctest_counted --test-dir "$BUILD_DIR" --output-on-failure -j2 --timeout 600
[ -d ui ] && vitest_counted "$BUILD_DIR/ui-unit-report.json"
if [ -d tools/tests ]; then
  stage tools unittest_counted discover -s tools/tests
fi
# The sanitizer stage starts once the address-checked tree is built, and waits for the rest of the
# early build before it builds the thread-checked tree; whatever that could not finish, the stage
# builds (and reports) itself.
stage asan-tree wait_for_tree "$asan_built" "$EARLY_TREES"
export SONVEY_EARLY_BUILD=$EARLY_TREES SONVEY_TSAN_BUILT=$tsan_built
stage sanitizers bash scripts/sanitize.sh
unset SONVEY_EARLY_BUILD SONVEY_TSAN_BUILT
wait "$EARLY_TREES"
rm -f "$early_log" "$asan_built" "$tsan_built"
stage fuzz bash scripts/fuzz.sh

echo "==== summary"
printf '%s\n' "${summary[@]}"
read -r passed failed < <(count_sum)
rm -f "$SONVEY_COUNTS"
echo "$passed passed, $failed failed"
exit $status
