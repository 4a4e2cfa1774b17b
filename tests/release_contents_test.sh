#!/usr/bin/env bash
# Checks what one release holds, file by file, against the project and this
# machine: the members of each archive and package, their times, owners and
# modes; that each carries the licence and notices naming the Debian
# packages, at the versions installed here, that its program was linked
# from; the version that each program and manual page gives; the packages'
# control data and lintian; the amd64 package installed, used and removed;
# and the source archive, built.
# Usage: release_contents_test.sh DIST_DIR
set -euo pipefail
# shellcheck source=tests/lib.sh
source "$(dirname "$0")/lib.sh"
cd "$project_root"
export LC_ALL=C
dist=$(realpath "$1")
version=$(project_version)
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')
name=2024-7-13-1-$version
make_scratch
work=$scratch

# expect_lines WHAT EXPECTED ACTUAL
expect_lines() {
  diff <(echo "$2") <(echo "$3") >&2 || fail "$1 differ from what is expected (< expected, > found)"
}

mapfile -t rows < <(target_rows)
expected_files=("$name-source.tar.gz" SHA256SUMS SHA256SUMS.asc)
for row in "${rows[@]}"; do
  read_target "$row"
  case ${target[system]} in
    linux) expected_files+=("$name-linux-${target[machine]}.tar.gz"
      "2024-7-13-1_${version}_${target[architecture]}.deb") ;;
    windows) expected_files+=("$name-windows-${target[machine]}.zip") ;;
  esac
done
expect_lines "the files of the release" "$(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort)" \
  "$(find "$dist" -mindepth 1 -printf '%f\n' | LC_ALL=C sort)"
expect_lines "the files SHA256SUMS covers" "$(find "$dist" -mindepth 1 ! -name 'SHA256SUMS*' -printf '%f\n' | LC_ALL=C sort)" \
  "$(awk '{print $2}' "$dist/SHA256SUMS")"

# check_notices FILE MACHINE_LIBRARIES...: FILE names each Debian package it
# says was linked at the version and from the source package installed
# here, names one for each library given, and quotes its copyright file.
check_notices() {
  local file=$1
  shift
  local entries
  entries=$(sed -n 's/^ *- \([^ ]*\) \([^ ]*\), from the Debian source package \([^ ]*\) \([^ ]*\):$/\1 \2 \3 \4/p' "$file")
  [ -n "$entries" ] || fail "$file names no Debian package"
  local package package_version source_name source_version
  while read -r package package_version source_name source_version; do
    [ "$(dpkg-query --show --showformat='${Version} ${source:Package} ${source:Version}' "$package")" = \
      "$package_version $source_name $source_version" ] ||
      fail "$file names $package $package_version from $source_name $source_version; this machine has" \
        "$(dpkg-query --show --showformat='${Version} from ${source:Package} ${source:Version}' "$package")"
    grep -q "^ *Debian copyright file of.* $package\( \|\$\)" "$file" ||
      fail "$file does not quote the copyright file of $package"
  done <<<"$entries"
  local library
  for library in "$@"; do
    grep -q "^ *Linked from it:.* $library\( \|\$\)" "$file" || fail "$file names no package for $library"
  done
}

# check_linux_program FILE: the program of the current target, with the
# package note, the layout and the oldest kernel that the table gives.
check_linux_program() {
  local note abi
  note=$(package_note_of "$1")
  [ "$note" = "$(package_note "$version" "${target[architecture]}")" ] ||
    fail "$1 carries the package note '$note'"
  readelf -S "$1" | grep -q '\.comment' && fail "$1 carries a .comment section"
  local addresses=()
  [ "${target[layout]}" = static-pie ] || addresses=(--fixed-addresses)
  tests/hardening_test.sh "${addresses[@]}" "$1" >/dev/null
  abi=$(readelf --notes "$1" | sed -n 's/.*OS: Linux, ABI: \([0-9.]*\).*/\1/p')
  [ "$abi" = "${target[needs]}" ] ||
    fail "$1 needs Linux $abi by its ABI note, where cmake/targets.txt says ${target[needs]}"
}

# check_manual_page FILE
check_manual_page() {
  local heading
  heading=$(zcat -f "$1" | head -1)
  [ "$heading" = "$(manual_heading "$version")" ] || fail "$1 is headed '$heading'"
}

# listing ARCHIVE: "mode owner member" for each member of a tarball.
tar_listing() {
  TZ=UTC tar --list --verbose --full-time -f "$1" | while read -r mode owner _ day time member; do
    [ "$day ${time%:*}" = "$stamp" ] || fail "$1: $member is dated $day $time, not $stamp"
    echo "$mode $owner $member"
  done
}

for row in "${rows[@]}"; do
  read_target "$row"
  [ "${target[system]}" = linux ] || continue
  folder=$name-linux-${target[machine]}
  archive=$dist/$folder.tar.gz
  expect_lines "the members of $archive" "$(printf '%s\n' \
    "drwxr-xr-x 0/0 $folder/" "-rw-r--r-- 0/0 $folder/CHANGELOG.md" \
    "-rw-r--r-- 0/0 $folder/LICENSE" "-rw-r--r-- 0/0 $folder/README.md" \
    "-rw-r--r-- 0/0 $folder/THIRD-PARTY-NOTICES" "drwxr-xr-x 0/0 $folder/bin/" \
    "-rwxr-xr-x 0/0 $folder/bin/2024-7-13-1" "drwxr-xr-x 0/0 $folder/share/" \
    "drwxr-xr-x 0/0 $folder/share/man/" "drwxr-xr-x 0/0 $folder/share/man/man1/" \
    "-rw-r--r-- 0/0 $folder/share/man/man1/2024-7-13-1.1")" "$(tar_listing "$archive")"
  tar -xzf "$archive" -C "$work"
  cmp LICENSE "$work/$folder/LICENSE"
  cmp CHANGELOG.md "$work/$folder/CHANGELOG.md"
  check_notices "$work/$folder/THIRD-PARTY-NOTICES" libc.a libstdc++.a libgcc.a
  grep -q '^LGPL-2\.1, as the copyright files above refer to it' "$work/$folder/THIRD-PARTY-NOTICES" ||
    fail "$folder/THIRD-PARTY-NOTICES lacks the text of the LGPL"
  c_library=$(grep -B2 '^ *Linked from it:.* libc\.a' "$work/$folder/THIRD-PARTY-NOTICES" |
    sed -n 's/.*from the Debian source package \([^ ]*\) \([^ ]*\):$/\1=\2/p')
  grep -q "apt-get source $c_library\$" "$work/$folder/THIRD-PARTY-NOTICES" ||
    fail "$folder/THIRD-PARTY-NOTICES does not say where the source of $c_library is"
  check_linux_program "$work/$folder/bin/2024-7-13-1"
  check_manual_page "$work/$folder/share/man/man1/2024-7-13-1.1"
  grep -q "needs Linux ${target[needs]} or later" "$work/$folder/README.md" ||
    fail "$folder/README.md does not give Linux ${target[needs]}, which the program's ABI note needs"
done

for row in "${rows[@]}"; do
  read_target "$row"
  [ "${target[system]}" = windows ] || continue
  folder=$name-windows-${target[machine]}
  zip=$dist/$folder.zip
  expect_lines "the members of $zip" "$(printf '%s\n' "$folder/2024-7-13-1.exe" \
    "$folder/CHANGELOG.txt" "$folder/LICENSE.txt" "$folder/README.txt" \
    "$folder/THIRD-PARTY-NOTICES.txt")" "$(zipinfo -1 "$zip")"
  (cd "$work" && unzip -q "$zip")
  for text in "$work/$folder"/*.txt; do
    lines=$(wc -l <"$text")
    crlf_lines=$(grep -c $'\r$' "$text")
    if [ "$lines" -eq 0 ] || [ "$crlf_lines" -ne "$lines" ]; then
      fail "${text##*/}: $crlf_lines of $lines lines end in CR LF, as Notepad needs"
    fi
  done
  cmp LICENSE <(tr -d '\r' <"$work/$folder/LICENSE.txt")
  tr -d '\r' <"$work/$folder/THIRD-PARTY-NOTICES.txt" >"$work/windows-notices"
  check_notices "$work/windows-notices" libstdc++.a libgcc.a libpthread.a libssp.a libmingwex.a
  grep -q "version $version" "$work/$folder/README.txt" || fail "README.txt does not give version $version"
  tests/hardening_test.sh "$work/$folder/2024-7-13-1.exe" >/dev/null
  check_version_resource "$work/$folder/2024-7-13-1.exe" "${target[triple]}"
done

debs=()
for row in "${rows[@]}"; do
  read_target "$row"
  [ "${target[system]}" = linux ] || continue
  architecture=${target[architecture]}
  deb=$dist/2024-7-13-1_${version}_$architecture.deb
  debs+=("$deb")
  expect_lines "the members of $deb" "$(printf '%s\n' \
    "drwxr-xr-x root/root ./" "drwxr-xr-x root/root ./usr/" "drwxr-xr-x root/root ./usr/bin/" \
    "-rwxr-xr-x root/root ./usr/bin/2024-7-13-1" "drwxr-xr-x root/root ./usr/share/" \
    "drwxr-xr-x root/root ./usr/share/doc/" "drwxr-xr-x root/root ./usr/share/doc/2024-7-13-1/" \
    "-rw-r--r-- root/root ./usr/share/doc/2024-7-13-1/changelog.gz" \
    "-rw-r--r-- root/root ./usr/share/doc/2024-7-13-1/copyright" \
    "drwxr-xr-x root/root ./usr/share/lintian/" "drwxr-xr-x root/root ./usr/share/lintian/overrides/" \
    "-rw-r--r-- root/root ./usr/share/lintian/overrides/2024-7-13-1" \
    "drwxr-xr-x root/root ./usr/share/man/" "drwxr-xr-x root/root ./usr/share/man/man1/" \
    "-rw-r--r-- root/root ./usr/share/man/man1/2024-7-13-1.1.gz")" \
    "$(TZ=UTC dpkg-deb --contents "$deb" | awk -v stamp="$stamp" '
      $4 " " $5 != stamp { print "dated " $4 " " $5 ": " $6; next }
      { print $1, $2, $6 }')"
  for field in Package:2024-7-13-1 Version:$version Architecture:$architecture \
    Section:utils Priority:optional; do
    [ "$(dpkg-deb --field "$deb" "${field%%:*}")" = "${field#*:}" ] ||
      fail "$deb: ${field%%:*} is '$(dpkg-deb --field "$deb" "${field%%:*}")', not ${field#*:}"
  done
  maintainer=$(sed -n 's/^maintainer=${RELEASE_MAINTAINER:-"\(.*\)"}$/\1/p' scripts/release)
  [ "$(dpkg-deb --field "$deb" Maintainer)" = "$maintainer" ] || fail "$deb: Maintainer is not '$maintainer'"
  root=$work/deb-$architecture
  dpkg-deb --extract "$deb" "$root"
  check_linux_program "$root/usr/bin/2024-7-13-1"
  check_manual_page "$root/usr/share/man/man1/2024-7-13-1.1.gz"
  check_notices "$root/usr/share/doc/2024-7-13-1/copyright" libc.a libstdc++.a libgcc.a
  head -1 "$root/usr/share/doc/2024-7-13-1/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$deb: the copyright file is not machine-readable"
  zcat "$root/usr/share/doc/2024-7-13-1/changelog.gz" | head -1 |
    grep -qx "2024-7-13-1 ($version) unstable; urgency=medium" || fail "$deb: the changelog does not begin with $version"
  (cd "$root" && find usr -type f | sort | xargs md5sum) |
    diff - <(dpkg-deb --info "$deb" md5sums) >&2 || fail "$deb: md5sums do not match its files"
done
# Every tag, down to the pedantic ones, of every package in one run; each
# override gives its reason.
report=$(lintian --fail-on error,warning,info,pedantic --info --pedantic "${debs[@]}" 2>&1) ||
  fail "lintian finds fault with the packages:
$report"

# Installed as a user installs it: the program and its page where Debian
# puts them, and nothing left behind once it is removed.
if [ "$(id -u)" = 0 ]; then
  deb=$dist/2024-7-13-1_${version}_amd64.deb
  ! dpkg-query --show 2024-7-13-1 >/dev/null 2>&1 || fail "2024-7-13-1 is installed already"
  on_exit "dpkg --purge 2024-7-13-1 >/dev/null 2>&1"
  dpkg --path-include='/usr/share/man/*' --install "$deb" >/dev/null
  [ "$(printf 212 | /usr/bin/2024-7-13-1)" = 100 ] || fail "the installed program does not convert 212 to 100"
  MANPAGER=cat MANWIDTH=80 man 2024-7-13-1 2>/dev/null | grep -q 'PRINTF_EXPONENT_DIGITS' ||
    fail "man 2024-7-13-1 does not show the installed page"
  dpkg --purge 2024-7-13-1 >/dev/null
  for file in /usr/bin/2024-7-13-1 /usr/share/man/man1/2024-7-13-1.1.gz /usr/share/doc/2024-7-13-1; do
    [ ! -e "$file" ] || fail "$file is left after the package was removed"
  done
  echo "installed $deb, ran it and its manual page, and removed it"
elif [ "${CI:-}" = true ]; then
  fail "the package can be installed only as root"
else
  echo "SKIPPED: installing the package needs root" >&2
fi

# The source archive builds the program, and links it with another C
# library the way the notices tell anyone who would relink it.
tar -xzf "$dist/$name-source.tar.gz" -C "$work"
cmp LICENSE "$work/$name/LICENSE"
changed_library=$work/changed-lib
mkdir "$changed_library"
cp "$(realpath "$(g++ -print-file-name=libc.a)")" "$changed_library/"
cmake -S "$work/$name" -B "$work/source-build" -DBUILD_TESTING=OFF \
  -DCMAKE_EXE_LINKER_FLAGS="-L$changed_library" >/dev/null
cmake --build "$work/source-build" --parallel "$(nproc)" >/dev/null
[ "$(printf 212 | "$work/source-build/2024-7-13-1")" = 100 ] || fail "the program built from $name-source.tar.gz is wrong"
grep -q "^LOAD $changed_library/libc\.a\$" "$work/source-build/2024-7-13-1.map" ||
  fail "the program built from $name-source.tar.gz was not linked with $changed_library/libc.a"
echo "release $version: every archive and package holds what it should"
