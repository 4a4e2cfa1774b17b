#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time.
# Usage: run_fuzz.sh FUZZER SEED_DIR FOUND_DIR SECONDS
set -euo pipefail
fuzzer=$1 seeds=$2 found=$3 seconds=$4
mkdir -p "$found"
exec "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 "$found" "$seeds"
