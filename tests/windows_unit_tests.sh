#!/usr/bin/env bash
# Builds the unit tests of reading and rendering, with and without the
# vector scan, for Windows with mingw-w64 (GoogleTest built for it from
# Debian's googletest sources), and runs them under Wine in the given
# prefix, which windows_tests.sh has made.
# Usage: windows_unit_tests.sh MINGW_PROCESSOR WINE_PREFIX
#   as in: windows_unit_tests.sh i686 build/windows-i686/wine-prefix
set -euo pipefail
cd "$(dirname "$0")/.."
processor=$1
export WINEPREFIX=$(realpath "$2") WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
build=build/windows-unit-$processor
jobs=$(nproc 2>/dev/null || echo 2)
# Linked statically, so that Wine needs none of the toolchain's DLLs.
cross=(--toolchain "$PWD/cmake/mingw-w64.cmake" -DMINGW_PROCESSOR="$processor"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-static)

gtest=$PWD/$build/googletest
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest-build" "${cross[@]}" \
    -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build "$build/googletest-build" --parallel "$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
fi

cmake -S . -B "$build/project" "${cross[@]}" -DBUILD_TESTING=ON \
  -DGTest_DIR="$gtest/lib/cmake/GTest" -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)" \
  >/dev/null
cmake --build "$build/project" --parallel "$jobs" \
  --target number_text_test number_text_plain_test >/dev/null

trap 'wineserver -k 2>/dev/null || true' EXIT
for unit_test in number_text_test number_text_plain_test; do
  echo "$unit_test for Windows on $processor:"
  wine "$build/project/tests/$unit_test.exe" --gtest_brief=1
done
