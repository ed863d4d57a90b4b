#!/usr/bin/env bash
# Builds the C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all, then
# builds the suites that run work on several threads with ThreadSanitizer and runs those. Any
# sanitizer report, in a test or in a program a test starts, fails the script.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/instrumented_build.sh
source scripts/counts.sh

ASAN_DIR=${SONVEY_ASAN_DIR:-build-asan}
TSAN_DIR=${SONVEY_TSAN_DIR:-build-tsan}
status=0

# One run of a ctest selection with a fresh report folder.
# run_suite DIR LABEL EXTRA_ASAN_OPTIONS CTEST_OPTIONS...
run_suite() {
  local dir=$1 label=$2 extra=$3 reports result=0 start=$SECONDS
  shift 3
  reports="$PWD/$dir/sanitizer-reports"
  rm -rf "$reports" && mkdir -p "$reports"
  python3 scripts/check_timeouts.py "$dir" || { result=1; count_add 0 1; }
  # Instrumented code is several times slower: each test's time limit is scaled where the tree is
  # configured. A report fails the stage even when every test passed, and counts as a failure.
  (
    sanitizer_options "$reports"
    ASAN_OPTIONS+=$extra
    ctest_counted --test-dir "$dir" --output-on-failure -j2 --timeout 1800 "$@"
  ) || result=1
  if ! no_reports "$reports"; then
    result=1
    count_add 0 1
  fi
  if ((result)); then
    echo "sanitize: $label failed ($((SECONDS - start)) s)"
    status=1
  else
    echo "sanitize: $label clean ($((SECONDS - start)) s)"
  fi
}

start=$SECONDS
if address_tree "$ASAN_DIR"; then
  echo "sanitize: address and undefined behaviour build ($((SECONDS - start)) s)"
  # The thread-checked tree builds in the background meanwhile, on what the suites leave idle,
  # unless the test command's early build is at it already: SONVEY_EARLY_BUILD names that build's
  # process and SONVEY_TSAN_BUILT the file it creates once the tree is built.
  if [ -z "${SONVEY_EARLY_BUILD:-}" ]; then
    early_log=$(mktemp)
    early_build TSAN "$early_log" thread_tree "$TSAN_DIR" "${THREADED[@]}"
  fi
  run_suite "$ASAN_DIR" "address and undefined behaviour" "" -LE web
  # The tests that host the web engine: Chromium frees some objects with a size other than the one
  # it allocated, and it, Mesa and fontconfig keep allocations for the life of the process, some
  # from libraries unloaded before the leak check, so no suppression could name them. Those two
  # checks are off here; the other suites and the fuzz targets check our code for leaks. They run
  # one at a time: tst_main_window fails while a test that launches the player runs beside it.
  # Without a session bus libdbus forks dbus-launch from its own thread; GCC's AddressSanitizer
  # runtime does not guard its internal locks across fork(), so that child can hang before it
  # execs, and the player with it. An address that refuses at once keeps libdbus from forking.
  DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/sonvey-no-bus} \
    run_suite "$ASAN_DIR" "address and undefined behaviour, web engine" \
    ":new_delete_type_mismatch=0:detect_leaks=0" -L web -j1
else
  echo "sanitize: address and undefined behaviour build failed"
  status=1
fi

# The suites start the service double through QProcess, whose
# clone() either compiler's ThreadSanitizer mishandles; tests/sanitizers/tsan_clone.cpp steps in.
start=$SECONDS
[ -n "${EARLY_TSAN:-}" ] && wait "$EARLY_TSAN" && rm -f "$early_log"
[ -n "${SONVEY_EARLY_BUILD:-}" ] && wait_for_tree "$SONVEY_TSAN_BUILT" "$SONVEY_EARLY_BUILD"
if thread_tree "$TSAN_DIR" "${THREADED[@]}"; then
  echo "sanitize: threads build ($((SECONDS - start)) s)"
  run_suite "$TSAN_DIR" "threads" "" -R "^($(IFS='|'; echo "${THREADED[*]}"))\$"
else
  echo "sanitize: threads build failed"
  status=1
fi

exit $status
