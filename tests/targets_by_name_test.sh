#!/usr/bin/env bash
# The shell's readers of cmake/targets.txt find each field by the name its
# heading gives it: in a copy of the table with a column inserted after
# the system, every reader still gives what it gives from the table
# itself.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
make_scratch
copy=$scratch/project
mkdir -p "$copy/scripts" "$copy/cmake"
cp "$project_root/scripts/lib.sh" "$copy/scripts/"
cp "$project_root/CMakePresets.json" "$project_root/LICENSE" "$copy/"
cp "$project_root/cmake/linux-cross.cmake" "$copy/cmake/"
sed 's/^\(# preset  *system  *\)/\1added /; /^[^#]/ s/^\([^ ]*  *[^ ]*\)  */\1 inserted /' \
  "$project_root/cmake/targets.txt" >"$copy/cmake/targets.txt"
grep -q ' inserted ' "$copy/cmake/targets.txt" || fail "no column was inserted into the copy of the table"

# readers: what each reader gives, one line each.
readers() {
  # shellcheck source=scripts/lib.sh
  source "$1/scripts/lib.sh"
  preset_of linux aarch64
  preset_of windows i686
  target_presets linux | paste -sd' '
  target_presets any | paste -sd' '
  read_target linux-s390x
  echo "${target[system]} ${target[machine]} ${target[triple]} ${target[processor]}"
}
expected=$(readers "$project_root")
[ "$(head -1 <<<"$expected")" = linux-arm64 ] ||
  fail "preset_of linux aarch64 gives '$(head -1 <<<"$expected")', not linux-arm64"
found=$(readers "$copy")
[ "$found" = "$expected" ] || fail "with a column inserted, the readers of the table give:
$found
where they should give, as from the table itself:
$expected"
echo "the shell's readers of the table find its fields by name"
