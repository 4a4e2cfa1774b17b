#!/usr/bin/env bash
# Checks the Windows executable: that it is a self-contained 64-bit console
# program, and that it passes the process tests under Wine.
# Usage: windows_tests.sh PROCESS_TEST EXE WINE_PREFIX
set -euo pipefail
process_test=$1 exe=$2 prefix=$3

description=$(file -b "$exe")
case "$description" in
  "PE32+ executable (console) x86-64"*) ;;
  *) echo "not a 64-bit Windows console executable: $description" >&2; exit 1 ;;
esac

# Only DLLs that Windows itself ships: nothing of the toolchain's runtime.
windows_dlls='^(kernel32|msvcrt|ntdll|advapi32|user32|ws2_32|bcrypt|ucrtbase|api-ms-win-.*)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}')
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
