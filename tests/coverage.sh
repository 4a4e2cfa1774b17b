#!/usr/bin/env bash
# Builds the tests with gcov's counters (the coverage preset), runs the
# whole suite, and prints the line and the branch coverage of the two
# sources of the program, without the edges of exceptions; fails unless
# every line of both and every branch of number_text.cpp is taken. The
# scan without vectors is left out: gcovr cannot merge the two builds of
# one source. Lines marked GCOVR_EXCL say in a comment why they are never
# reached. The runs under strace count in folders of their own, since the
# faults aimed at the program strike gcov's own calls too; the intact ones
# are merged in here.
# Run by hand: tests/coverage.sh (gcovr is Debian's package).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
cd "$project_root"
build=$(build_folder coverage)
build_preset coverage >/dev/null
find "$build" -name '*.gcda' -delete
rm -rf "$build/traced-run-counts"
ctest --preset coverage --parallel "$jobs" >"$build/ctest.log" 2>&1 ||
  { tail -20 "$build/ctest.log" >&2; exit 1; }
merged=0
for run in "$build"/traced-run-counts/run-*; do
  counts=$run$build
  [ -d "$counts" ] || continue
  gcov-tool merge -o "$build" "$build" "$counts" >/dev/null 2>&1 && merged=$((merged + 1))
done
echo "the counts of $merged runs under strace merged"
sources=(--filter '2024-7-13-1\.cpp$' --filter 'number_text\.cpp$')
report() {
  gcovr --root . --exclude-directories '.*number_text_plain.*' --exclude-throw-branches \
    --exclude-unreachable-branches "$@" "$build"
}
report "${sources[@]}" --fail-under-line 100 || fail "not every line is taken"
report "${sources[@]}" --branches
report --filter 'number_text\.cpp$' --branches --fail-under-branch 100 >/dev/null ||
  fail "not every branch of number_text.cpp is taken"
