#!/usr/bin/env bash
# Checks a Windows executable: that it is a self-contained console program
# for its processor, 64-bit or 32-bit x86, and that it passes the process
# tests under Wine.
# Usage: windows_tests.sh PROCESS_TEST EXE WINE_PREFIX
set -euo pipefail
process_test=$1 exe=$2 prefix=$3

description=$(file -b "$exe")
case "$description" in
  "PE32+ executable (console) x86-64"*) mingw=x86_64-w64-mingw32 ;;
  "PE32 executable (console) Intel 80386"*) mingw=i686-w64-mingw32 ;;
  *) echo "not a Windows console executable for x86: $description" >&2; exit 1 ;;
esac

"$(dirname "$0")/hardening_test.sh" "$exe" "$(dirname "$exe")/2024-7-13-1.map"

# The header asks for the Windows whose functions it imports (Vista, 6.0)
# and carries no build time; the version resource names the program and
# its version.
headers=$("$mingw-objdump" -p "$exe")
pe_header=$(od -An -t u4 -j 60 -N 4 "$exe")
timestamp=$(od -An -t u4 -j $((pe_header + 8)) -N 4 "$exe" | tr -d ' ')
if [ "$timestamp" != 0 ]; then
  echo "the PE header carries a build time: $timestamp" >&2
  exit 1
fi
for field in MajorOSystemVersion:6 MinorOSystemVersion:0 \
  MajorSubsystemVersion:6 MinorSubsystemVersion:0; do
  value=$(echo "$headers" | awk -v name="${field%%:*}" '$1 == name {print $2}')
  if [ "$value" != "${field#*:}" ]; then
    echo "PE header ${field%%:*} is '$value', not ${field#*:}" >&2
    exit 1
  fi
done
version=$("$(dirname "$0")/project_version.sh")
resource=$("$mingw-windres" -i "$exe" -O rc)
for value in "FileDescription\", \"Converts a temperature" \
  "FileVersion\", \"$version\"" "ProductVersion\", \"$version\"" \
  "ProductName\", \"2024-7-13-1\"" "InternalName\", \"2024-7-13-1\"" \
  "OriginalFilename\", \"2024-7-13-1.exe\"" \
  "CompanyName\", \"The 2024-7-13-1 developers\"" \
  "LegalCopyright\", \"$(grep -m1 '^Copyright' "$(dirname "$0")/../LICENSE"). MIT licence.\""; do
  if ! grep -qF "VALUE \"$value" <<<"$resource"; then
    echo "the version resource lacks $value:" >&2
    echo "$resource" >&2
    exit 1
  fi
done
echo "version resource and header: $version, Windows 6.0, no timestamp"

# Only DLLs that Windows itself ships: nothing of the toolchain's runtime.
windows_dlls='^(kernel32|msvcrt|ntdll|advapi32|user32|ws2_32|bcrypt|ucrtbase|api-ms-win-.*)\.dll$'
imports=$(echo "$headers" | awk '/DLL Name:/ {print $3}')
echo "imports: $(echo $imports)"
foreign=$(echo "$imports" | grep -v -i -E "$windows_dlls" || true)
if [ -n "$foreign" ]; then
  echo "imports DLLs that Windows does not ship: $foreign" >&2
  exit 1
fi

# A private prefix, made once for this run, and a server that stays up
# between the tests so that each program starts in a fraction of a second.
mkdir -p "$prefix"
export WINEPREFIX=$(realpath "$prefix") WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
if ! wineboot --init >"$WINEPREFIX.log" 2>&1; then
  cat "$WINEPREFIX.log" >&2
  exit 1
fi
wine cmd /c exit >/dev/null 2>&1 || true

PROGRAM_LAUNCHER=$(command -v wine) PROGRAM_UNDER_TEST=$(realpath "$exe") \
  "$process_test" --gtest_brief=1
