#!/usr/bin/env bash
# Builds the Windows executable of one target of cmake/targets.txt with its
# preset, as the release does, and its unit tests with GoogleTest built for
# the target from Debian's googletest sources. Checks that the executable is
# a self-contained console program for its processor, with its protections,
# header and version resource, and runs under Wine, in the given prefix
# (made there if it is not one yet), the process tests against it and the
# unit tests of reading and rendering, with and without the vector scan.
# Usage: windows_tests.sh PRESET PROCESS_TEST WINE_PREFIX
#   as in: windows_tests.sh windows-i686 build/default/tests/process_test build/wine-prefix
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
cd "$project_root"
read_target "$1"
process_test=$(realpath "$2") prefix=$3
build=build/${target[preset]}-tests

cmake --preset "${target[preset]}" -B "$build" -DBUILD_TESTING=ON \
  -DGTest_DIR="$(cross_googletest "${target[preset]}")" -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)" \
  >/dev/null
cmake --build "$build" --parallel "$jobs" \
  --target 2024-7-13-1 number_text_test number_text_plain_test >/dev/null
exe=$build/2024-7-13-1.exe

description=$(file -b "$exe")
case "${target[machine]}:$description" in
  "x86_64:PE32+ executable (console) x86-64"*) ;;
  "i686:PE32 executable (console) Intel 80386"*) ;;
  *) fail "$exe is not a Windows console executable for ${target[machine]}: $description" ;;
esac

tests/hardening_test.sh "$exe" "$build/2024-7-13-1.map"

# The header asks for the Windows whose functions it imports and carries no
# build time.
headers=$("${target[triple]}-objdump" -p "$exe")
pe_header=$(od -An -t u4 -j 60 -N 4 "$exe")
timestamp=$(od -An -t u4 -j $((pe_header + 8)) -N 4 "$exe" | tr -d ' ')
[ "$timestamp" = 0 ] || fail "the PE header carries a build time: $timestamp"
windows=${target[needs]}
for field in MajorOSystemVersion:"${windows%.*}" MinorOSystemVersion:"${windows#*.}" \
  MajorSubsystemVersion:"${windows%.*}" MinorSubsystemVersion:"${windows#*.}"; do
  value=$(awk -v name="${field%%:*}" '$1 == name {print $2}' <<<"$headers")
  [ "$value" = "${field#*:}" ] || fail "PE header ${field%%:*} is '$value', not ${field#*:}"
done
check_version_resource "$exe" "${target[triple]}"
echo "version resource and header: $(project_version), Windows ${target[needs]}, no timestamp"

# Only DLLs that Windows itself ships: nothing of the toolchain's runtime.
windows_dlls='^(kernel32|msvcrt|ntdll|advapi32|user32|ws2_32|bcrypt|ucrtbase|api-ms-win-.*)\.dll$'
imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers")
echo "imports: $(tr '\n' ' ' <<<"$imports")"
foreign=$(grep -v -i -E "$windows_dlls" <<<"$imports" || true)
[ -z "$foreign" ] || fail "imports DLLs that Windows does not ship: $foreign"

use_wine_prefix "$prefix"

# Now and then, on a busy machine, Wine fails to start a program: it exits
# 1 having written nothing, or, when it could not load the program's image
# itself, hands it to its start.exe, which fails in turn and begins its
# output with these words.
wine_start_failure='Application could not be started'

# under_wine LOG COMMAND...: runs COMMAND, which starts a program under
# Wine and leaves what it wrote in LOG. As in the process tests, a run in
# which Wine failed to start the program is made once more, and says so;
# one that hung is not.
under_wine() {
  local log=$1 status=0
  shift
  "$@" || status=$?
  if [ "$status" != 0 ] && [ "$status" != 124 ] && { [ ! -s "$log" ] ||
    [ "$(head -c "${#wine_start_failure}" "$log")" = "$wine_start_failure" ]; }; then
    echo "[ RERUN    ] wine ended with status $status without starting the program: it is started once more" >&2
    status=0
    "$@" || status=$?
  fi
  return "$status"
}

# logged LOG COMMAND...: runs COMMAND with its output in LOG.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1
}

PROGRAM_LAUNCHER=$(command -v wine) PROGRAM_LAUNCHER_FAILURE=$wine_start_failure \
  PROGRAM_UNDER_TEST=$(realpath "$exe") within 1800 "the process tests under Wine" \
  "$process_test" --gtest_brief=1
# Standard handles that only a Windows parent makes: tests/windows_handles.c
# sets each up, runs the program and tells what it wrote where. It runs on
# a pseudo-terminal, which Wine makes a console of.
launcher=$build/windows_handles.exe
"${target[triple]}-gcc" -O2 -Wall -Wextra -Werror -o "$launcher" tests/windows_handles.c
program=$(winepath -w "$exe")
# SETUP <tab> what the launcher prints, "|" between its lines
while IFS=$'\t' read -r setup expected; do
  log=$build/windows_handles-$setup.log
  under_wine "$log" within 120 "windows_handles $setup under Wine" \
    script -qec "wine '$launcher' $setup '$program' >'$log' 2>&1" /dev/null </dev/null >/dev/null ||
    fail "windows_handles $setup did not run: $(cat "$log")"
  found=$(tr -d '\r' <"$log" | paste -s -d '|' -)
  [ "$found" = "$expected" ] || fail "with $setup handles the program gives
  $found
where it should give
  $expected"
  echo "handles $setup: as they should be"
done <<'ROWS'
full-pipe	error: 2024-7-13-1: write error: Invalid argument\x0D\x0A|status: 1
protected-output	output: 100|error: 2024-7-13-1: write error: Invalid handle.\x0D\x0A|status: 1
console-error	output: |status: 1|console row 0: 2024-7-13-1: read error: Invalid function.|console row 1: |console cursor: row 1, column 0
console-output	error: 2024-7-13-1: read error: Invalid function.\x0D\x0A|status: 1|console row 0: |console row 1: |console cursor: row 0, column 0
console-input	error: 2024-7-13-1: write error: Invalid argument\x0D\x0A|status: 1
message-pipe	output: 100|error: |status: 0|left: rest
late-nowait-pipe	output: 100|error: |status: 0|left: rest
ROWS

for unit_test in number_text_test number_text_plain_test; do
  echo "$unit_test for Windows on ${target[machine]}:"
  log=$build/$unit_test.log
  under_wine "$log" logged "$log" within 900 "$unit_test under Wine" \
    wine "$build/tests/$unit_test.exe" --gtest_brief=1 ||
    { cat "$log"; fail "$unit_test failed under Wine"; }
  cat "$log"
done
