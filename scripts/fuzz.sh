#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ (clang, with ASan and UBSan) and runs each from its seeds for
# SONVEY_FUZZ_SECONDS (10) seconds. A crash, a leak, a sanitizer report or a broken check fails the
# script; the input that caused it is kept in build-fuzz/fuzz/crashes/ for a regression seed.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/instrumented_build.sh
source scripts/counts.sh

DIR=${SONVEY_FUZZ_DIR:-build-fuzz}
SECONDS_EACH=${SONVEY_FUZZ_SECONDS:-10}
TARGETS=(song_record zk_scheme library lyrics_file lrc details_cache json_reader)

if ! fuzz_tree "$DIR"; then
  echo "fuzz: build failed"
  count_add 0 1
  exit 1
fi

status=0
# libFuzzer prints a report itself, keeps the input and stops at the first finding.
export ASAN_OPTIONS="halt_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
for target in "${TARGETS[@]}"; do
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  work="$DIR/fuzz/work/$target"
  crashes="$DIR/fuzz/crashes/$target"
  log="$DIR/fuzz/$target.log"
  mkdir -p "$work" "$crashes"
  if "$DIR/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -detect_leaks=1 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz: $target clean ($(grep -o 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs)"
    count_add 1 0
  else
    echo "fuzz: $target failed; its log ends:"
    tail -n 60 "$log"
    count_add 0 1
    status=1
  fi
done
exit $status
