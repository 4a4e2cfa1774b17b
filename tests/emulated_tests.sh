#!/usr/bin/env bash
# Builds the program of one target of cmake/targets.txt with its preset, as
# the release does, and its unit tests with GoogleTest built for the target
# from Debian's googletest sources; checks the program's protections and
# what the built file says of it; and runs, through the target's runner
# (qemu, or wine in the given prefix, made there if it is not one yet), the
# process tests (built for this machine) against the program and the unit
# tests of reading and rendering, with and without the vector scan. The
# process tests make every run under the runner, and make once more a run
# that the runner failed to start.
# Usage: emulated_tests.sh PRESET PROCESS_TEST [WINE_PREFIX]
#   as in: emulated_tests.sh linux-armhf build/default/tests/process_test
#          emulated_tests.sh windows-i686 build/default/tests/process_test build/wine-prefix
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
cd "$project_root"
read_target "$1"
process_test=$(realpath "$2")
build=$(build_folder "${target[preset]}-tests")
runner=$(command -v "${target[runner]}") || fail "${target[runner]} is not installed"

# The unit tests are linked with the target's shared C and C++ libraries,
# which qemu finds under the cross toolchain's root, or where Debian's
# multiarch packages of the target's architecture put them when the
# program links its C library; the program is static, and needs neither.
# Windows builds link them statically.
case ${target[system]} in
  linux)
    library_root=/usr/${target[triple]}
    [[ ${target[c_library]} != *:* ]] || library_root=/
    suffix=
    ;;
  windows)
    library_root=
    use_wine_prefix "$3"
    # When Wine could not load the program's image itself, it hands it to
    # its start.exe, which fails in turn and begins its output so.
    export PROGRAM_LAUNCHER_FAILURE='Application could not be started'
    suffix=.exe
    ;;
esac
cmake --preset "${target[preset]}" -B "$build" -DBUILD_TESTING=ON \
  -DGTest_DIR="$(cross_googletest "${target[preset]}")" >/dev/null
QEMU_LD_PREFIX=$library_root cmake --build "$build" --parallel "$jobs" \
  --target 2024-7-13-1 number_text_test number_text_plain_test >/dev/null
program=$build/2024-7-13-1$suffix

# linux_program: a static program of the target's layout, with the package
# note of its architecture.
linux_program() {
  local addresses=() note
  [ "${target[layout]}" = static-pie ] || addresses=(--fixed-addresses)
  tests/hardening_test.sh "${addresses[@]}" "$program" "$build/2024-7-13-1.map"
  note=$(package_note_of "$program")
  [ "$note" = "$(package_note "$(project_version)" "${target[architecture]}")" ] ||
    fail "$program carries the package note '$note'"
  echo "$program: package note $note"
}

# windows_program: a self-contained console program for the target's
# processor, as a C program built by the target's compiler is, whose header
# asks for the Windows the table names and carries no build time, with its
# version resource; and the launcher of Windows handles, built here.
windows_program() {
  local handles=$build/windows_handles.exe description expected
  "${target[triple]}-gcc" -O2 -Wall -Wextra -Werror -o "$handles" tests/windows_handles.c
  export WINDOWS_HANDLES=$handles
  description=$(file -b "$program" | sed 's/ (stripped[^)]*)//; s/, [0-9]* sections$//')
  expected=$(file -b "$handles" | sed 's/ (stripped[^)]*)//; s/, [0-9]* sections$//')
  if [[ $description != *"(console)"* ]] || [ "$description" != "$expected" ]; then
    fail "$program is not a Windows console executable as $handles is: $description"
  fi
  tests/hardening_test.sh "$program" "$build/2024-7-13-1.map"

  local headers pe_header timestamp windows=${target[needs]} field value
  headers=$("${target[triple]}-objdump" -p "$program")
  pe_header=$(od -An -t u4 -j 60 -N 4 "$program")
  timestamp=$(od -An -t u4 -j $((pe_header + 8)) -N 4 "$program" | tr -d ' ')
  [ "$timestamp" = 0 ] || fail "the PE header carries a build time: $timestamp"
  for field in MajorOSystemVersion:"${windows%.*}" MinorOSystemVersion:"${windows#*.}" \
    MajorSubsystemVersion:"${windows%.*}" MinorSubsystemVersion:"${windows#*.}"; do
    value=$(awk -v name="${field%%:*}" '$1 == name {print $2}' <<<"$headers")
    [ "$value" = "${field#*:}" ] || fail "PE header ${field%%:*} is '$value', not ${field#*:}"
  done
  check_version_resource "$program" "${target[triple]}"
  echo "version resource and header: $(project_version), Windows $windows, no timestamp"

  # Only DLLs that Windows itself ships: nothing of the toolchain's runtime.
  local windows_dlls='^(kernel32|msvcrt|ntdll|advapi32|user32|ws2_32|bcrypt|ucrtbase|api-ms-win-.*)\.dll$'
  local imports foreign
  imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers")
  echo "imports: $(tr '\n' ' ' <<<"$imports")"
  foreign=$(grep -v -i -E "$windows_dlls" <<<"$imports" || true)
  [ -z "$foreign" ] || fail "imports DLLs that Windows does not ship: $foreign"
}
"${target[system]}_program"

echo "process tests against the program for ${target[system]} on ${target[machine]}:"
PROGRAM_LAUNCHER=$runner PROGRAM_UNDER_TEST=$(realpath "$program") \
  counted_tests 1800 "the process tests under ${target[runner]}" "$process_test" --gtest_brief=1

echo "unit tests for ${target[system]} on ${target[machine]}:"
(
  # The huge texts of the unit tests, shortened under qemu: there ten
  # million zeros take most of their time, and a million still lies past
  # blocks of input and the largest exponent handed to the conversion.
  [ "${target[system]}" != linux ] || export HUGE_TEXT_ZEROS=1000000
  QEMU_LD_PREFIX=$library_root PROGRAM_LAUNCHER=$runner \
    LAUNCHED_UNIT_TESTS="$build/tests/number_text_test$suffix:$build/tests/number_text_plain_test$suffix" \
    counted_tests 2000 "the unit tests under ${target[runner]}" "$process_test" --gtest_brief=1 \
    --gtest_filter='launched_unit_tests.*'
)
