#!/usr/bin/env bash
# Configures and builds the program as a user who has only the compiler and
# CMake would, with GoogleTest and Google Benchmark hidden, and runs it once.
# Usage: minimal_build_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
build_dir=$(mktemp -d)
trap 'rm -rf "$build_dir"' EXIT

configure_output=$(cmake -S "$source_dir" -B "$build_dir" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE 2>&1) ||
  { echo "$configure_output" >&2; exit 1; }
grep -q 'GoogleTest not found: the tests and the benchmark are left out' <<<"$configure_output" ||
  { echo "no notice that the tests are left out:" >&2; echo "$configure_output" >&2; exit 1; }
cmake --build "$build_dir" --parallel 2 >/dev/null
test "$(printf 212 | "$build_dir/2024-7-13-1")" = 100
echo "built and ran without the test libraries"
