#!/usr/bin/env bash
# Compiles the program for x87 arithmetic, whose 80-bit intermediates would
# round the conversion twice, and expects the compiler to refuse it, saying
# why.
# Usage: extended_precision_test.sh COMPILER SOURCE_DIR
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
compiler=$1 source_dir=$2
if output=$("$compiler" -std=c++17 -mfpmath=387 -fsyntax-only -I "$source_dir" \
  "$source_dir/2024-7-13-1.cpp" 2>&1); then
  fail "a build with x87 arithmetic was not refused"
fi
grep -q 'double arithmetic keeps extended precision here (FLT_EVAL_METHOD is not 0)' <<<"$output" ||
  fail "refused, but not for extended precision:
$output"
echo "a build with x87 arithmetic is refused"
