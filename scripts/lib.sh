# What the project's shell scripts share. Sourced, never run:
#   source "$(dirname "$0")/../scripts/lib.sh"   (from a folder beside scripts/)
# shellcheck shell=bash

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

fail() {
  echo "FAILED (${0##*/}): $*" >&2
  exit 1
}

# within SECONDS WHAT COMMAND...: runs COMMAND, which must end within
# SECONDS; one that does not is killed, and a line names WHAT as what
# hung. The status is COMMAND's own, or 124 when it hung.
within() {
  local seconds=$1 what=$2 status=0
  shift 2
  timeout --kill-after=10 "$seconds" "$@" || status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "FAILED (${0##*/}): $what hung: it did not end within $seconds s and was killed" >&2
    return 124
  fi
  return "$status"
}

# counted_tests SECONDS WHAT COMMAND...: runs COMMAND, a GoogleTest
# executable, within SECONDS, and says how many tests it ran, by its
# closing line; a run that ran none, as a filter that matches no test
# does, fails the script.
counted_tests() {
  local seconds=$1 what=$2 log status=0 count
  shift 2
  log=$(mktemp)
  within "$seconds" "$what" "$@" >"$log" 2>&1 || status=$?
  cat "$log"
  count=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | tail -1)
  rm -f "$log"
  [ "$status" = 0 ] || return "$status"
  [ "${count:-0}" -gt 0 ] || fail "$what ran no test"
  echo "$what: $count tests run"
}

# on_exit COMMAND: runs COMMAND when the script exits, after the commands
# added later than it.
exit_commands=()
on_exit() {
  exit_commands=("$1" "${exit_commands[@]}")
  trap run_exit_commands EXIT
}
run_exit_commands() {
  local command
  for command in "${exit_commands[@]}"; do eval "$command" || true; done
}

# make_scratch: sets scratch to a new folder of the script's own, removed
# at exit.
make_scratch() {
  scratch=$(mktemp -d)
  on_exit "rm -rf '$scratch'"
}

# The text, in a source tree, whose line "Signing key fingerprint:
# `FINGERPRINT`" names the project's signing key, the only one a release
# is signed with.
# shellcheck disable=SC2034 # read by the scripts that source this
signing_key_text=doc/releasing.md

# sh_block FILE HEADING: the commands of the first sh block under the
# Markdown heading "## HEADING" of FILE.
sh_block() {
  awk -v heading="## $2" '
    $0 == heading { on = 1; next }
    on && /^## / { exit }
    on && /^```sh$/ { block = 1; next }
    block && /^```$/ { exit }
    block { print }' "$1"
}

# The copyright line of the LICENSE file, "Copyright (c) YEAR VENDOR",
# which every copyright notice of the project repeats, and the vendor it
# names, who signs the packages' entries when no maintainer is given.
# shellcheck disable=SC2034 # read by the scripts that source this
project_copyright=$(grep -m1 '^Copyright (c) [0-9]* ' "$project_root/LICENSE")
project_vendor=${project_copyright#Copyright (c) [0-9]* }
# shellcheck disable=SC2034
default_maintainer="$project_vendor <maintainers@2024-7-13-1.invalid>"

# project_version: the VERSION of project() in the top CMakeLists.txt.
project_version() {
  sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$project_root/CMakeLists.txt"
}

# release_date VERSION: the date of VERSION's entry in CHANGELOG.md, or
# nothing when it has none.
release_date() {
  sed -n "s/^## \[${1//./\\.}\] - \([0-9-]*\)\$/\1/p" "$project_root/CHANGELOG.md"
}

# package_note VERSION ARCHITECTURE: the ELF package-metadata note that a
# Linux program of VERSION for the Debian ARCHITECTURE carries.
package_note() {
  printf '{"type":"deb","name":"2024-7-13-1","version":"%s","architecture":"%s"}' "$1" "$2"
}

# package_note_of PROGRAM: the package-metadata note PROGRAM carries.
package_note_of() {
  readelf --notes "$1" | sed -n 's/^ *Packaging Metadata: //p'
}

# The table of targets, cmake/targets.txt, read by field name: its fields
# are named by its heading, the comment line "# preset system ..."; the
# last, the processor in words, is the rest of the line.
read -ra target_fields <<<"$(sed -n 's/^# \(preset  *system .*\)$/\1/p' "$project_root/cmake/targets.txt")"
target_rows() { grep -v '^#' "$project_root/cmake/targets.txt" | grep .; }
# The column of each field, counted from 1, for awk.
declare -A target_column=()
for field_index in "${!target_fields[@]}"; do target_column[${target_fields[field_index]}]=$((field_index + 1)); done
unset field_index
declare -A target=()
# read_target PRESET: reads PRESET's row into the array target; the
# script fails where the table has no such row.
read_target() {
  local row values field i=0
  row=$(target_rows | awk -v preset="$1" -v column="${target_column[preset]}" '$column == preset')
  [ -n "$row" ] || fail "no target $1 in cmake/targets.txt"
  read -ra values <<<"$row"
  target=()
  for field in "${target_fields[@]}"; do
    target[$field]=${values[i]}
    i=$((i + 1))
  done
  target[processor]=${values[*]:${#target_fields[@]}-1}
}

# target_presets SYSTEM: the presets of the targets of SYSTEM (linux or
# windows; any for all of them), in the table's order.
target_presets() {
  target_rows | awk -v wanted="$1" -v preset_column="${target_column[preset]}" -v system_column="${target_column[system]}" \
    'wanted == "any" || $system_column == wanted { print $preset_column }'
}

# for_each_target SYSTEM COMMAND...: runs COMMAND once for each target of
# SYSTEM, in the table's order, with its row read into target. (Called
# plainly, not in a condition, so that set -e still ends the script at the
# first command that fails.)
for_each_target() {
  local system=$1 preset presets
  shift
  mapfile -t presets < <(target_presets "$system")
  for preset in "${presets[@]}"; do
    read_target "$preset"
    "$@"
  done
}

# preset_of SYSTEM MACHINE: the preset of the target of SYSTEM for
# MACHINE, as `uname -m` names it.
preset_of() {
  target_rows | awk -v wanted="$1" -v machine="$2" -v preset_column="${target_column[preset]}" \
    -v system_column="${target_column[system]}" -v machine_column="${target_column[machine]}" \
    '$system_column == wanted && $machine_column == machine { print $preset_column }' | grep .
}

# The build folder of each preset, by the rule of CMakePresets.json's
# binaryDir: build_folder PRESET [SOURCE_DIR] (the project when none).
build_prefix=$(sed -n 's|^ *"binaryDir": "${sourceDir}/\(.*\)${presetName}",$|\1|p' "$project_root/CMakePresets.json")
[ -n "$build_prefix" ] || fail "CMakePresets.json gives no binaryDir rule"
build_folder() { echo "${2:-$project_root}/$build_prefix$1"; }

# in_build_folder PRESET COMMAND...: runs COMMAND from the project root
# holding build/PRESET, the folder of PRESET's build, so that scripts side
# by side take turns at it: the second finds built what the first built.
in_build_folder() {
  local preset=$1
  shift
  mkdir -p "$project_root/$build_prefix"
  (cd "$project_root" && flock 9 && "$@") 9>"$(build_folder "$preset").lock"
}

# build_preset PRESET [TARGET...]: configures PRESET's build and builds
# it, or only TARGETs of it.
build_preset() {
  local preset=$1 targets=()
  shift
  [ "$#" -eq 0 ] || targets=(--target "$@")
  in_build_folder "$preset" cmake --preset "$preset" >/dev/null
  in_build_folder "$preset" cmake --build --preset "$preset" --parallel "$jobs" "${targets[@]}"
}

# multiarch_root ARCHITECTURE: where scripts/install-deps unpacks the
# multiarch C library of ARCHITECTURE where it cannot be installed, as
# cmake/linux-cross.cmake, which names the folder, says; its packages are
# kept in debs/, and which of them each file came from in owners, in the
# words of dpkg-query --search.
unpacked_multiarch=$(sed -n 's/^set(unpacked_multiarch \(.*\))$/\1/p' "$project_root/cmake/linux-cross.cmake")
multiarch_root() { echo "$unpacked_multiarch/$1"; }

# unpacked_deb PACKAGE:ARCHITECTURE: the package file of PACKAGE where it
# was unpacked, not installed; fails where it was not.
unpacked_deb() {
  [[ $1 == *:* ]] || return 1
  local deb
  deb=$(multiarch_root "${1#*:}")/debs/${1%%:*}.deb
  [ -f "$deb" ] && echo "$deb"
}

# package_field PACKAGE FORMAT: the fields of PACKAGE, installed or
# unpacked, as dpkg-query --show --showformat prints them.
package_field() {
  local deb
  if deb=$(unpacked_deb "$1"); then
    dpkg-deb --show --showformat="$2" "$deb"
  else
    dpkg-query --show --showformat="$2" "$1"
  fi
}

# package_file PACKAGE PATH: where PACKAGE's file PATH is.
package_file() {
  if unpacked_deb "$1" >/dev/null; then echo "$(multiarch_root "${1#*:}")$2"; else echo "$2"; fi
}

# owner_in FILE LIST...: the line "PACKAGE: FILE" of the lists of owners,
# in the words of dpkg-query --search; nothing where they have none.
owner_in() {
  awk -v line_end=": $1" 'substr($0, length($0) - length(line_end) + 1) == line_end { print; exit }' "${@:2}"
}

# package_owners FILE...: the package of each file, installed or unpacked,
# as dpkg-query --search prints it.
package_owners() {
  local file installed=()
  for file in "$@"; do
    if [[ $file == "$unpacked_multiarch"/* ]]; then
      owner_in "$file" "$unpacked_multiarch"/*/owners | grep . || fail "$file was unpacked from no package"
    else
      installed+=("$file")
    fi
  done
  [ "${#installed[@]}" -eq 0 ] || dpkg-query --search "${installed[@]}"
}

# binfmt_handler: the name of the binfmt_misc handler that Debian's
# qemu-user-static gives the runner of the target read last, whose rule
# is /usr/lib/binfmt.d/NAME.conf; nothing for a target that has none,
# such as one whose programs this machine runs itself (i686 on x86-64).
binfmt_handler() {
  local name=${target[runner]%-static}
  [ ! -f "/usr/lib/binfmt.d/$name.conf" ] || echo "$name"
}

# toolchain_options PRESET: the options that point CMake at the cross
# toolchain of PRESET's target.
toolchain_options() {
  # Its own row, leaving the caller's target as it was.
  local -A target
  read_target "$1"
  case ${target[system]} in
    linux) echo "--toolchain $project_root/cmake/linux-cross.cmake -DCROSS_TRIPLE=${target[triple]} -DCROSS_PROCESSOR=${target[machine]}" ;;
    windows) echo "--toolchain $project_root/cmake/mingw-w64.cmake -DMINGW_PROCESSOR=${target[machine]}" ;;
  esac
}

# cross_googletest PRESET: builds GoogleTest from Debian's googletest
# sources for PRESET's target, once per build tree, and prints the folder
# of its GTestConfig.cmake. It is compiled at -Og, as the tests' own code
# is, in under half the time of Release's -O3.
cross_googletest() {
  local folder
  folder=$(build_folder "googletest-$1")
  local config=$folder/install/lib/cmake/GTest
  if [ ! -f "$config/GTestConfig.cmake" ]; then
    local toolchain
    read -ra toolchain <<<"$(toolchain_options "$1")"
    cmake -S /usr/src/googletest -B "$folder/build" "${toolchain[@]}" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-Og -DNDEBUG" -DBUILD_GMOCK=OFF \
      -DCMAKE_INSTALL_PREFIX="$folder/install" >/dev/null
    cmake --build "$folder/build" --parallel "$jobs" >/dev/null
    cmake --install "$folder/build" >/dev/null
  fi
  echo "$config"
}

# use_wine_prefix FOLDER: points Wine at FOLDER, a prefix of its own, made
# there when it is not one yet, with a server that stays up until the
# script ends, so that each program starts in a fraction of a second.
use_wine_prefix() {
  mkdir -p "$1"
  local prefix
  prefix=$(realpath "$1") || fail "no Wine prefix at $1"
  [ "${WINEPREFIX:-}" != "$prefix" ] || return 0
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver -p
  on_exit "wineserver -k 2>/dev/null"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >"$WINEPREFIX.log" 2>&1 || { cat "$WINEPREFIX.log" >&2; fail "wineboot failed"; }
  fi
  wine cmd /c exit >/dev/null 2>&1 || true
}

# manual_heading VERSION: the first line of the manual page of VERSION,
# dated by its entry in the changelog.
manual_heading() {
  echo ".TH 2024-7-13-1 1 $(release_date "$1") \"2024-7-13-1 $1\" \"User Commands\""
}
