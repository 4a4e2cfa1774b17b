#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where, and
# that the manual page renders without warnings.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/2024-7-13-1"
page="$prefix/share/man/man1/2024-7-13-1.1"
test -f "$page"

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man page warnings:" >&2
  echo "$warnings" >&2
  exit 1
fi
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'PRINTF_EXPONENT_DIGITS'
test "$(printf 212 | "$prefix/bin/2024-7-13-1")" = 100
