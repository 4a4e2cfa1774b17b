#!/usr/bin/env bash
# Builds the program and its unit tests for Linux on another processor with
# one of Debian's cross toolchains (GoogleTest built for it from Debian's
# googletest sources), and runs them under qemu's user-mode emulation: the
# unit tests of reading and rendering, with and without the vector scan,
# the protections of the program, and the process tests (built for this
# machine) against the program.
# Usage: cross_tests.sh TRIPLE PROCESSOR QEMU PROCESS_TEST
#   as in: cross_tests.sh arm-linux-gnueabihf armv7l qemu-arm-static \
#            build/default/tests/process_test
set -euo pipefail
cd "$(dirname "$0")/.."
triple=$1 processor=$2 qemu=$(command -v "$3") process_test=$(realpath "$4")
build=build/cross-$processor
jobs=$(nproc 2>/dev/null || echo 2)
cross=(--toolchain "$PWD/cmake/linux-cross.cmake"
  -DCROSS_TRIPLE="$triple" -DCROSS_PROCESSOR="$processor")

# GoogleTest for the target, once per build folder.
gtest=$PWD/$build/googletest
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest-build" "${cross[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build "$build/googletest-build" --parallel "$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
fi

# The test programs are linked with the target's shared C++ library, which
# qemu finds under the cross toolchain's root; GoogleTest lists their tests
# through it too.
emulator=("$qemu" -L "/usr/$triple")
cmake -S . -B "$build/project" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DGTest_DIR="$gtest/lib/cmake/GTest" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(IFS=';' && echo "${emulator[*]}")" >/dev/null
cmake --build "$build/project" --parallel "$jobs" \
  --target 2024-7-13-1 number_text_test number_text_plain_test >/dev/null
program=$build/project/2024-7-13-1

# A static PIE where the C library has one.
layout=()
[[ $("$triple-g++" -print-file-name=rcrt1.o) == /* ]] || layout=(--fixed-addresses)
tests/hardening_test.sh "${layout[@]}" "$program" "$build/project/2024-7-13-1.map"

for unit_test in number_text_test number_text_plain_test; do
  echo "$unit_test for $processor:"
  "${emulator[@]}" "$build/project/tests/$unit_test" --gtest_brief=1
done

echo "process tests against the program for $processor:"
PROGRAM_LAUNCHER=$qemu PROGRAM_UNDER_TEST=$(realpath "$program") "$process_test" --gtest_brief=1
