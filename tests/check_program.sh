#!/usr/bin/env bash
# The one check of a built program of a target of cmake/targets.txt, run on
# every program that is built for a target or shipped: its protections
# (tests/hardening_test.sh), and what the file says of itself.
# - Linux: the layout of the target's row, the oldest kernel its ABI note
#   needs, the package note of the project's version and the target's
#   architecture, and no .comment section (which names the compiler's
#   build);
# - Windows: a console program for the target's processor, as a C program
#   that the target's compiler builds is; a header that asks for the
#   Windows of the row, as its OS and its subsystem, and carries no build
#   time; the version resource of the project; and imports only of DLLs
#   that Windows itself ships.
# Usage: check_program.sh PRESET PROGRAM [MAP_FILE]
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
read_target "$1"
program=$2 map=${3:-}
version=$(project_version)
make_scratch

linux_program() {
  local addresses=() note abi
  [ "${target[layout]}" = static-pie ] || addresses=(--fixed-addresses)
  "$project_root/tests/hardening_test.sh" "${addresses[@]}" "$program" ${map:+"$map"}
  note=$(package_note_of "$program")
  [ "$note" = "$(package_note "$version" "${target[architecture]}")" ] ||
    fail "$program carries the package note '$note'"
  ! readelf -S "$program" | grep -q '\.comment' || fail "$program carries a .comment section"
  abi=$(readelf --notes "$program" | sed -n 's/.*OS: Linux, ABI: \([0-9.]*\).*/\1/p')
  [ "$abi" = "${target[needs]}" ] ||
    fail "$program needs Linux $abi by its ABI note, where cmake/targets.txt says ${target[needs]}"
  echo "$program: ${target[layout]}, Linux ${target[needs]} or later, package note $note"
}

# The version resource, read with the target's windres, names the
# program, its version, its vendor and its copyright.
version_resource() {
  local resource value
  resource=$("${target[triple]}-windres" -i "$program" -O rc)
  for value in "FileDescription\", \"Converts a temperature" \
    "FileVersion\", \"$version\"" "ProductVersion\", \"$version\"" \
    "ProductName\", \"2024-7-13-1\"" "InternalName\", \"2024-7-13-1\"" \
    "OriginalFilename\", \"2024-7-13-1.exe\"" \
    "CompanyName\", \"$project_vendor\"" \
    "LegalCopyright\", \"$project_copyright. MIT licence.\""; do
    grep -qF "VALUE \"$value" <<<"$resource" || fail "the version resource of $program lacks $value:
$resource"
  done
}

windows_program() {
  local reference=$scratch/reference.exe description expected
  "${target[triple]}-gcc" -O2 -o "$reference" "$project_root/tests/windows_handles.c"
  description=$(file -b "$program" | sed 's/ (stripped[^)]*)//; s/, [0-9]* sections$//')
  expected=$(file -b "$reference" | sed 's/ (stripped[^)]*)//; s/, [0-9]* sections$//')
  if [[ $description != *"(console)"* ]] || [ "$description" != "$expected" ]; then
    fail "$program is not a Windows console executable as a C program of ${target[triple]}-gcc is: $description"
  fi
  "$project_root/tests/hardening_test.sh" "$program" ${map:+"$map"}

  local headers pe_header timestamp windows=${target[needs]} field value
  headers=$("${target[triple]}-objdump" -p "$program")
  pe_header=$(od -An -t u4 -j 60 -N 4 "$program")
  timestamp=$(od -An -t u4 -j $((pe_header + 8)) -N 4 "$program" | tr -d ' ')
  [ "$timestamp" = 0 ] || fail "$program: the PE header carries a build time: $timestamp"
  for field in MajorOSystemVersion:"${windows%.*}" MinorOSystemVersion:"${windows#*.}" \
    MajorSubsystemVersion:"${windows%.*}" MinorSubsystemVersion:"${windows#*.}"; do
    value=$(awk -v name="${field%%:*}" '$1 == name {print $2}' <<<"$headers")
    [ "$value" = "${field#*:}" ] || fail "$program: PE header ${field%%:*} is '$value', not ${field#*:}"
  done
  version_resource

  # Nothing of the toolchain's runtime.
  local windows_dlls='^(kernel32|msvcrt|ntdll|advapi32|user32|ws2_32|bcrypt|ucrtbase|api-ms-win-.*)\.dll$'
  local imports foreign
  imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers")
  foreign=$(grep -v -i -E "$windows_dlls" <<<"$imports" || true)
  [ -z "$foreign" ] || fail "$program imports DLLs that Windows does not ship: $foreign"
  echo "$program: a console program for Windows $windows, version $version, no timestamp, importing $(tr '\n' ' ' <<<"$imports")"
}
"${target[system]}_program"
