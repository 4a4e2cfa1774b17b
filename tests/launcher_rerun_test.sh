#!/usr/bin/env bash
# Runs a few rows of the process tests through launchers that fail on
# purpose, as Wine and qemu now and then fail to start a program: a run
# whose launcher failed to start the program is made once more and passes,
# a second such failure counts, and a failure of the program itself is
# never made again.
# Usage: launcher_rerun_test.sh PROCESS_TEST
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
process_test=$1
make_scratch
words='Application could not be started'

# The launcher: its starts are counted, and by LAUNCHER_FAILS it fails to
# start the program on every other start, or on every start, saying
# nothing or the words of a launcher; or it runs the program and then
# fails as if the program had.
launcher=$scratch/launcher
cat >"$launcher" <<'LAUNCHER'
#!/bin/sh
count=$(cat "$0.count" 2>/dev/null || echo 0)
count=$((count + 1))
echo "$count" >"$0.count"
case $LAUNCHER_FAILS in
  every-other-start) [ $((count % 2)) = 0 ] || exit 1 ;;
  every-other-start-saying) [ $((count % 2)) = 0 ] || { echo "$WORDS: ShellExecuteEx failed"; exit 1; } ;;
  every-start) exit 1 ;;
  after-the-program) "$@"; exit 1 ;;
esac
exec "$@"
LAUNCHER
chmod +x "$launcher"

# The rows run through each launcher, and how many they are: each is
# started once more where its first start fails.
filter='temperatures/*'
rows=$("$process_test" --gtest_filter="$filter" --gtest_list_tests | grep -c '^  ' || true)
[ "$rows" -gt 0 ] || fail "the filter $filter selects no test"

failures=0
# LAUNCHER_FAILS <tab> the process tests' status <tab> rerun lines, where
# "each" is one a row
while IFS=$'\t' read -r fails status reruns; do
  [ "$reruns" != each ] || reruns=$rows
  rm -f "$launcher.count"
  actual=0
  LAUNCHER_FAILS=$fails WORDS=$words PROGRAM_LAUNCHER=$launcher PROGRAM_LAUNCHER_FAILURE=$words \
    within 120 "the process tests through a launcher that fails $fails" \
    "$process_test" --gtest_filter="$filter" >"$scratch/$fails.log" 2>&1 || actual=$?
  found=$(grep -c '^\[ RERUN    \]' "$scratch/$fails.log" || true)
  if [ "$actual" != "$status" ] || [ "$found" != "$reruns" ]; then
    echo "FAILED: a launcher failing $fails gives status $actual and $found reruns, not $status and $reruns:" >&2
    tail -20 "$scratch/$fails.log" >&2
    failures=$((failures + 1))
  fi
done <<'ROWS'
every-other-start	0	each
every-other-start-saying	0	each
every-start	1	each
after-the-program	1	0
ROWS
[ "$failures" = 0 ] || fail "$failures launchers were not handled as they should be"
echo "a launcher's failed start is made once more, a second one and the program's own failures count ($rows rows)"
