#!/usr/bin/env bash
# Prints the project's version, as the top CMakeLists.txt gives it.
set -euo pipefail
sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$(dirname "$0")/../CMakeLists.txt"
