#!/usr/bin/env bash
# Checks the Windows zip: its name, and that it holds the executable and the
# usage text.
# Usage: package_test.sh PACKAGE_DIR
set -euo pipefail
package_dir=$1
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$(dirname "$0")/../CMakeLists.txt")
zip="$package_dir/2024-7-13-1-$version-win64.zip"
test -f "$zip" || { echo "missing $zip" >&2; exit 1; }
contents=$(cmake -E tar tf "$zip")
for member in 2024-7-13-1.exe README.txt; do
  echo "$contents" | grep -qx "$member" || { echo "$zip lacks $member" >&2; exit 1; }
done
echo "$zip holds: $(echo $contents)"
