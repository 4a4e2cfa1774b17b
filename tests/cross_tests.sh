#!/usr/bin/env bash
# Builds the Linux program of one target of cmake/targets.txt with its
# preset, as the release does, and its unit tests with GoogleTest built for
# the target from Debian's googletest sources, and runs them under qemu's
# user-mode emulation: the protections and the package note of the
# program, the unit tests of reading and rendering with and without the
# vector scan, and the process tests (built for this machine) against the
# program.
# Usage: cross_tests.sh PRESET PROCESS_TEST
#   as in: cross_tests.sh linux-armhf build/default/tests/process_test
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
cd "$project_root"
read_target "$1"
process_test=$(realpath "$2")
qemu=$(command -v "${target[runner]}")
build=build/${target[preset]}-tests

# The test programs are linked with the target's shared C and C++
# libraries, which qemu finds under the cross toolchain's root, or where
# Debian's multiarch packages of the target's architecture put them when
# the program links its C library; GoogleTest lists their tests through
# them too.
root=/usr/${target[triple]}
[[ ${target[c_library]} != *:* ]] || root=/
emulator=("$qemu" -L "$root")
cmake --preset "${target[preset]}" -B "$build" -DBUILD_TESTING=ON \
  -DGTest_DIR="$(cross_googletest "${target[preset]}")" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(IFS=';' && echo "${emulator[*]}")" >/dev/null
cmake --build "$build" --parallel "$jobs" \
  --target 2024-7-13-1 number_text_test number_text_plain_test >/dev/null
program=$build/2024-7-13-1

addresses=()
[ "${target[layout]}" = static-pie ] || addresses=(--fixed-addresses)
tests/hardening_test.sh "${addresses[@]}" "$program" "$build/2024-7-13-1.map"
note=$(package_note_of "$program")
[ "$note" = "$(package_note "$(project_version)" "${target[architecture]}")" ] ||
  fail "$program carries the package note '$note'"
echo "$program: package note $note"

# The huge texts of the unit tests, shortened: under qemu ten million zeros
# take most of their time, and a million still lies past blocks of input
# and the largest exponent handed to the conversion.
for unit_test in number_text_test number_text_plain_test; do
  echo "$unit_test for ${target[machine]}:"
  HUGE_TEXT_ZEROS=1000000 within 900 "$unit_test under qemu" \
    "${emulator[@]}" "$build/tests/$unit_test" --gtest_brief=1
done

echo "process tests against the program for ${target[machine]}:"
PROGRAM_LAUNCHER=$qemu PROGRAM_UNDER_TEST=$(realpath "$program") \
  within 1800 "the process tests under qemu" "$process_test" --gtest_brief=1
