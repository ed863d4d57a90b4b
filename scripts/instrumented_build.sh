# Sourced by sanitize.sh and fuzz.sh: configures and builds trees instrumented with sanitizers.
# The C++ tests and the fuzz targets only: no front end, no benchmarks.
source scripts/compiler_cache.sh

# instrumented_configure DIR KIND COMPILER [cmake options...]: KIND is address or thread, COMPILER
# clang++ or g++. Quick when the tree is configured already.
instrumented_configure() {
  local dir=$1 kind=$2 compiler=$3 lines=-gline-tables-only
  shift 3
  [ "$compiler" = clang++ ] || lines=-g1
  if [ ! -f "$dir/build.ninja" ]; then
    # -O1 keeps the runs quick; line tables are all the reports need and keep compiling quick.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 $lines" -DSONVEY_SANITIZE="$kind" \
      -DSONVEY_UI=OFF -DSONVEY_BENCHMARKS=OFF "${CCACHE_LAUNCHER[@]}" "$@" >/dev/null
  fi
}

instrumented_build() {
  local dir=$1
  shift
  cmake --build "$dir" -j"$(nproc)" "$@"
}

# Reports go to files in the folder REPORTS, so that one from a child process, or from a test that
# ignores its exit status, is seen too; no_reports prints them after the run.
sanitizer_options() {
  local reports=$1
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/report"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/report"
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
  # Qt, glib and libcurl are not instrumented: the allocations and copies they make are theirs to get
  # right, and TSan is told not to judge them (their locks still count as synchronisation).
  export TSAN_OPTIONS="halt_on_error=0:ignore_noninstrumented_modules=1:second_deadlock_stack=1:history_size=4:suppressions=$PWD/tests/sanitizers/tsan.supp:print_suppressions=0:log_path=$reports/report"
}

# Prints every report in REPORTS; false when there is one.
no_reports() {
  local reports=$1 found=0 file
  for file in "$reports"/*; do
    [ -f "$file" ] || continue
    found=1
    echo "---- sanitizer report ${file##*/} ----"
    cat "$file"
  done
  return $found
}

# The trees the sanitizer stage needs, configured and built in the background at the lowest priority
# while earlier test runs leave the processors partly idle (tests wait on timers, services and the
# web engine). They take only what the tests leave over; the stage that needs a tree waits for its
# build and then finds little or nothing left to do.
#   early_build NAME LOG configure-and-build-arguments...   (sets EARLY_<NAME> to the job's pid)
early_build() {
  local name=$1 log=$2
  shift 2
  (nice -n 19 bash -c 'source scripts/instrumented_build.sh && "$@"' _ "$@") >"$log" 2>&1 &
  printf -v "EARLY_$name" '%s' "$!"
}

# The suites that run work on several threads, which the thread-checked tree builds and runs: the
# task runner and everything that hands work to threads: HTTP pool, catalog, details, bridge, the
# folder scan, Discord's pipe thread, the Last.fm client, the lyrics sync, the downloads and the
# install workers.
THREADED=(tst_task_runner tst_http_client tst_catalog_client tst_song_details tst_bridge tst_bridge_update
  tst_local_music tst_local_bridge tst_discord_rpc tst_lastfm_client tst_lyrics_bridge
  tst_downloader tst_downloads_bridge tst_file_manager tst_workers)

# The trees the later stages build, in one call each. The address-checked tests build with GCC, as
# the main build does, so they share its precompiled header and the compiler cache keeps them across
# checkouts; the fuzz targets need clang's libFuzzer and build in a small tree of their own.
address_tree() { instrumented_configure "$1" address g++ && instrumented_build "$1"; }
thread_tree() { instrumented_configure "$1" thread g++ && instrumented_build "$1" --target "${@:2}"; }
fuzz_tree() { instrumented_configure "$1" address clang++ -DSONVEY_FUZZ=ON && instrumented_build "$1" --target fuzzers; }

# The instrumented trees one after the other, for the build that runs ahead of the sanitizer and fuzz
# stages; ASAN_DONE and TSAN_DONE are created once their tree is built.
#   sanitizer_trees ASAN_DIR ASAN_DONE TSAN_DIR TSAN_DONE FUZZ_DIR
sanitizer_trees() {
  address_tree "$1"
  touch "$2"
  thread_tree "$3" "${THREADED[@]}"
  touch "$4"
  fuzz_tree "$5"
}

# wait_for_tree DONE PID: waits until the early build has built a tree (DONE exists) or has ended.
wait_for_tree() {
  while [ ! -e "$1" ] && kill -0 "$2" 2>/dev/null; do sleep 1; done
}
