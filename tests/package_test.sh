#!/usr/bin/env bash
# Checks the Windows zip: its name, that it holds the executable and the
# usage text, and that the text's lines end in CR LF for Notepad.
# Usage: package_test.sh PACKAGE_DIR
set -euo pipefail
package_dir=$1
version=$("$(dirname "$0")/project_version.sh")
zip="$package_dir/2024-7-13-1-$version-win64.zip"
test -f "$zip" || { echo "missing $zip" >&2; exit 1; }
contents=$(cmake -E tar tf "$zip")
for member in 2024-7-13-1.exe README.txt; do
  echo "$contents" | grep -qx "$member" || { echo "$zip lacks $member" >&2; exit 1; }
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
zip_path=$(realpath "$zip")
(cd "$unpacked" && cmake -E tar xf "$zip_path")
lines=$(wc -l <"$unpacked/README.txt")
crlf_lines=$(grep -c $'\r$' "$unpacked/README.txt")
if [ "$lines" -eq 0 ] || [ "$crlf_lines" -ne "$lines" ]; then
  echo "README.txt: $crlf_lines of $lines lines end in CR LF" >&2
  exit 1
fi
echo "$zip holds: $(echo $contents)"
