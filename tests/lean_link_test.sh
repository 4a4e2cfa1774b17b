#!/usr/bin/env bash
# Reads back from the linker's map of the program that it is linked lean:
# the C++ library's verbose terminate handler, which would bring the
# demangler, is left out, and the functions the program never reaches are
# dropped from its own objects, compiled each in a section of its own.
# Usage: lean_link_test.sh MAP_FILE
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
map=$1

! grep -q '^[^ ].*libstdc++\.a(vterminate\.o)$' "$map" ||
  fail "the verbose terminate handler (vterminate.o) is linked in"
awk '
  /^Discarded input sections/ { listing = 1; next }
  /^Memory Configuration/ { listing = 0 }
  listing && NF == 1 && /^ \.text\./ { text_section = 1; next }
  listing && text_section && /(2024-7-13-1|number_text)\.cpp\.o\)?$/ && $2 != "0x0" { found = 1 }
  { text_section = 0 }
  END { exit !found }' "$map" ||
  fail "no function of the program's own objects was dropped: are they linked with --gc-sections?"
echo "$map: no verbose terminate handler, and unreached functions dropped"
