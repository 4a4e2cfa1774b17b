#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where, that
# the manual page renders without warnings, that the program installed is
# the one built, and that the page's heading gives the project's version
# and the date of its entry in the changelog.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build_dir=$1
version=$(project_version)
make_scratch
prefix=$scratch

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/2024-7-13-1"
page="$prefix/share/man/man1/2024-7-13-1.1"
test -f "$page"

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings:
$warnings"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'PRINTF_EXPONENT_DIGITS'
test "$(printf 212 | "$prefix/bin/2024-7-13-1")" = 100

# The built program itself, which the built_program test checks.
cmp "$build_dir/2024-7-13-1" "$prefix/bin/2024-7-13-1" || fail "the installed program is not the one built"
heading=$(head -1 "$page")
expected=$(manual_heading "$version")
[ "$heading" = "$expected" ] || fail "the manual page is headed '$heading', not '$expected'"
