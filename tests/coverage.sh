#!/usr/bin/env bash
# Builds the tests with gcov's counters (the coverage preset), runs the
# whole suite, and prints the line and the branch coverage of the two
# sources of the program, without the edges of exceptions. The scan
# without vectors is left out: gcovr cannot merge the two builds of one
# source. Lines marked GCOVR_EXCL say in a comment why they are never
# reached. Run by hand: tests/coverage.sh (gcovr is Debian's package).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset coverage >/dev/null
cmake --build --preset coverage --parallel "$(nproc)" >/dev/null
find build/coverage -name '*.gcda' -delete
ctest --preset coverage --parallel "$(nproc)" >build/coverage/ctest.log 2>&1 ||
  { tail -20 build/coverage/ctest.log >&2; exit 1; }
for metric in "" --branches; do
  gcovr --root . --filter '2024-7-13-1\.cpp$' --filter 'number_text\.cpp$' \
    --exclude-directories '.*number_text_plain.*' --exclude-throw-branches \
    --exclude-unreachable-branches $metric build/coverage
done
