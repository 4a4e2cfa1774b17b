#!/usr/bin/env bash
# Checks the 64-bit ARM Linux program as the release builds it: that it is a
# static aarch64 PIE with the protections hardening_test.sh reads back, and
# that its package note names the project's version. (cross_tests.sh runs
# the unit and process tests for it under qemu.)
# Usage: arm64_tests.sh PROGRAM
set -euo pipefail
program=$1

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

echo "$program: a static PIE for 64-bit ARM, its note naming $version"
