# Sourced by the test scripts: each stage adds the tests it ran to one tally, so the closing line
# counts tests, not stages. SONVEY_COUNTS names the tally file; without it the functions only run.

# count_add PASSED FAILED
count_add() {
  [ -n "${SONVEY_COUNTS:-}" ] && echo "$1 $2" >>"$SONVEY_COUNTS"
  return 0
}

# count_sum: prints "PASSED FAILED" over the whole tally.
count_sum() {
  if [ -n "${SONVEY_COUNTS:-}" ] && [ -s "$SONVEY_COUNTS" ]; then
    awk '{ p += $1; f += $2 } END { print p + 0, f + 0 }' "$SONVEY_COUNTS"
  else
    echo "0 0"
  fi
}

# ctest_counted CTEST_OPTIONS...: runs ctest, adds its tests to the tally and returns its status. A
# run that ends without its summary line (no tests found, ctest itself failing) counts as one
# failure when it failed.
ctest_counted() {
  local log status=0 summary
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log" || status=$?
  summary=$(grep -Eo '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -n "$summary" ]; then
    local failed total
    failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+)/\1/')
    total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+)/\1/')
    count_add $((total - failed)) "$failed"
  elif ((status)); then
    count_add 0 1
  fi
  return $status
}

# vitest_counted REPORT: adds the tests of a vitest JSON report; a missing or unreadable report
# counts as one failure.
vitest_counted() {
  local counts
  counts=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(r["numPassedTests"], r["numFailedTests"])' "$1" 2>/dev/null) ||
    counts="0 1"
  count_add $counts
}

# unittest_counted PYTHON_UNITTEST_ARGUMENTS...: runs python's unittest and adds its tests.
unittest_counted() {
  local log status=0 ran failures
  log=$(mktemp)
  python3 -m unittest "$@" 2>&1 | tee "$log" || status=$?
  ran=$(grep -Eo '^Ran [0-9]+ tests?' "$log" | grep -Eo '[0-9]+' | tail -n 1)
  failures=$(grep -Eo '^FAILED \(.*\)' "$log" | grep -Eo '(failures|errors)=[0-9]+' | grep -Eo '[0-9]+' |
    awk '{ s += $1 } END { print s + 0 }')
  rm -f "$log"
  if [ -n "$ran" ]; then
    count_add $((ran - failures)) "$failures"
  elif ((status)); then
    count_add 0 1
  fi
  return $status
}
