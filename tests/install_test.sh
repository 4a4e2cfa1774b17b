#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where, that
# the manual page renders without warnings, and that the program's package
# note and the page's heading give the project's version, and the page the
# date of its entry in the changelog.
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

note=$(package_note_of "$prefix/bin/2024-7-13-1")
read_target "$(preset_of linux "$(uname -m)")"
architecture=${target[architecture]}
[ "$note" = "$(package_note "$version" "$architecture")" ] ||
  fail "the program's package note is '$note', not of version $version for this machine"
heading=$(head -1 "$page")
expected=$(manual_heading "$version")
[ "$heading" = "$expected" ] || fail "the manual page is headed '$heading', not '$expected'"
