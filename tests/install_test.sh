#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where, that
# the manual page renders without warnings, and that the program's package
# note and the page's heading give the project's version, and the page the
# date of its entry in the changelog.
set -euo pipefail
build_dir=$1
tests=$(dirname "$0")
version=$("$tests/project_version.sh")
release_date=$(sed -n "s/^## \[${version//./\\.}\] - \([0-9-]*\)\$/\1/p" "$tests/../CHANGELOG.md")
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

metadata=$(readelf --notes "$prefix/bin/2024-7-13-1" | sed -n 's/^ *Packaging Metadata: //p')
case "$metadata" in
  "{\"type\":\"deb\",\"name\":\"2024-7-13-1\",\"version\":\"$version\",\"architecture\":"*) ;;
  *) echo "the program's package note is '$metadata', not of version $version" >&2; exit 1 ;;
esac
heading=$(head -1 "$page")
if [ "$heading" != ".TH 2024-7-13-1 1 $release_date \"2024-7-13-1 $version\" \"User Commands\"" ]; then
  echo "the manual page is headed '$heading', not for $version of $release_date" >&2
  exit 1
fi
