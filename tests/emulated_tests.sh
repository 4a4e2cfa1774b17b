#!/usr/bin/env bash
# Builds the program of one target of cmake/targets.txt with its preset, as
# the release does, and its unit tests with GoogleTest built for the target
# from Debian's googletest sources; checks the program as every built
# program is checked (tests/check_program.sh); and runs, through the target's runner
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

tests/check_program.sh "${target[preset]}" "$program" "$build/2024-7-13-1.map"
if [ "${target[system]}" = windows ]; then
  # The launcher of Windows handles, which the process tests run.
  WINDOWS_HANDLES=$build/windows_handles.exe
  "${target[triple]}-gcc" -O2 -Wall -Wextra -Werror -o "$WINDOWS_HANDLES" tests/windows_handles.c
  export WINDOWS_HANDLES
fi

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
