#!/usr/bin/env bash
# Configures and builds the program as a user who has only the compiler and
# CMake would, with GoogleTest and Google Benchmark hidden, and runs it once.
# Usage: minimal_build_test.sh SOURCE_DIR
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
source_dir=$1
make_scratch
build_dir=$scratch

configure_output=$(cmake -S "$source_dir" -B "$build_dir" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE 2>&1) ||
  fail "configuring failed:
$configure_output"
grep -q 'GoogleTest not found: the tests and the benchmark are left out' <<<"$configure_output" ||
  fail "no notice that the tests are left out:
$configure_output"
cmake --build "$build_dir" --parallel "$jobs" >/dev/null
test "$(printf 212 | "$build_dir/2024-7-13-1")" = 100
echo "built and ran without the test libraries"
