#!/usr/bin/env bash
# Checks the 64-bit ARM Linux program: that it is a static aarch64 PIE with
# the protections hardening_test.sh reads back, that its package note names
# the project's version, and that it passes the process tests under qemu's
# user-mode emulation.
# Usage: arm64_tests.sh PROCESS_TEST PROGRAM
set -euo pipefail
process_test=$1 program=$2

description=$(file -b "$program")
case "$description" in
  "ELF 64-bit LSB pie executable, ARM aarch64,"*"static-pie linked"*) ;;
  *) echo "not a static 64-bit ARM Linux executable: $description" >&2; exit 1 ;;
esac
"$(dirname "$0")/hardening_test.sh" "$program" "$(dirname "$program")/2024-7-13-1.map"

version=$("$(dirname "$0")/project_version.sh")
metadata=$(readelf --notes "$program" | sed -n 's/^ *Packaging Metadata: //p')
expected="{\"type\":\"deb\",\"name\":\"2024-7-13-1\",\"version\":\"$version\",\"architecture\":\"arm64\"}"
if [ "$metadata" != "$expected" ]; then
  echo "the package note is '$metadata', not '$expected'" >&2
  exit 1
fi

PROGRAM_LAUNCHER=$(command -v qemu-aarch64-static) PROGRAM_UNDER_TEST=$(realpath "$program") \
  "$process_test" --gtest_brief=1
