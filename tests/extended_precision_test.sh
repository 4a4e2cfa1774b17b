#!/usr/bin/env bash
# Compiles the program for x87 arithmetic, whose 80-bit intermediates would
# round the conversion twice, and expects the compiler to refuse it, saying
# why.
# Usage: extended_precision_test.sh COMPILER SOURCE_DIR
set -euo pipefail
compiler=$1 source_dir=$2
if output=$("$compiler" -std=c++17 -mfpmath=387 -fsyntax-only -I "$source_dir" \
  "$source_dir/2024-7-13-1.cpp" 2>&1); then
  echo "a build with x87 arithmetic was not refused" >&2
  exit 1
fi
grep -q 'double arithmetic keeps extended precision here (FLT_EVAL_METHOD is not 0)' <<<"$output" || {
  echo "refused, but not for extended precision:" >&2
  echo "$output" >&2
  exit 1
}
echo "a build with x87 arithmetic is refused"
