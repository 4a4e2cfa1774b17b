#!/usr/bin/env bash
# Checks what one release holds, file by file, against the project and this
# machine: the members of each archive and package, their times, owners and
# modes; that each carries the licence and notices naming the Debian
# packages, at the versions installed here, that its program was linked
# from; the version that each program and manual page gives; the packages'
# control data and lintian; each program as every built program is
# checked (tests/check_program.sh); the amd64 package installed, used and removed;
# and the source archive, built.
# Usage: release_contents_test.sh DIST_DIR
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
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

# The files are those of the README's table of platforms, which
# tests/targets_test.cmake checks against cmake/targets.txt: a target that
# the release leaves out is missed here.
expected_files=("$name-source.tar.gz" SHA256SUMS SHA256SUMS.asc)
while IFS='|' read -r _ system machine architecture _; do
  machine=$(tr -d ' `' <<<"$machine") architecture=$(tr -d ' `' <<<"$architecture")
  case $system in
    " Linux ") expected_files+=("$name-linux-$machine.tar.gz" "2024-7-13-1_${version}_$architecture.deb") ;;
    " Windows ") expected_files+=("$name-windows-$machine.zip") ;;
  esac
done < <(grep '^| \(Linux\|Windows\) |' README.md)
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
  entries=$(sed -n 's/^ *- \([^ ]*\) \([^ ]*\), from the Debian source package \([^ ]*\) \([^ ]*\)\(, which built it from .*\)\{0,1\}:$/\1 \2 \3 \4/p' "$file")
  [ -n "$entries" ] || fail "$file names no Debian package"
  local package package_version source_name source_version
  while read -r package package_version source_name source_version; do
    [ "$(package_field "$package" '${Version} ${source:Package} ${source:Version}')" = \
      "$package_version $source_name $source_version" ] ||
      fail "$file names $package $package_version from $source_name $source_version; this machine has" \
        "$(package_field "$package" '${Version} from ${source:Package} ${source:Version}')"
    grep -q "^ *Debian copyright file of.* $package\( \|\$\)" "$file" ||
      fail "$file does not quote the copyright file of $package"
  done <<<"$entries"
  local library
  for library in "$@"; do
    grep -q "^ *Linked from it:.* $library\( \|\$\)" "$file" || fail "$file names no package for $library"
  done
}

# c_library_package: the C library package that cmake/targets.txt names
# for the current target, with this machine's architecture where the table
# names none.
c_library_package() {
  case ${target[c_library]} in
    *-cross | *:*) echo "${target[c_library]}" ;;
    *) echo "${target[c_library]}:$(dpkg --print-architecture)" ;;
  esac
}
# expected_glibc: the glibc version of that package: a cross package's
# from its Built-Using, else its source's.
expected_glibc() {
  local package
  package=$(c_library_package)
  case $package in
    *-cross) dpkg-query --show --showformat='${Built-Using}' "$package" | tr ',' '\n' |
      sed -n 's/^ *glibc (= \(.*\))$/\1/p' ;;
    *) package_field "$package" '${source:Version}' ;;
  esac
}
native_glibc=$(dpkg-query --show --showformat='${source:Version}' "libc6:$(dpkg --print-architecture)")

# check_c_library NOTICES: the notices name the C library of the target's
# row as the one the program carries, and where it is older than this
# machine's, every security fix that glibc's changelog names since.
check_c_library() {
  local glibc fix
  glibc=$(expected_glibc)
  [ -n "$glibc" ] || fail "no glibc version for ${target[c_library]}"
  grep -qF "This program carries the GNU C Library of Debian's glibc $glibc" "$1" ||
    fail "$1 does not say that its program carries glibc $glibc, of ${target[c_library]}"
  grep -q "apt-get source glibc=$glibc\$" "$1" || fail "$1 does not say where the source of glibc $glibc is"
  [ "$glibc" != "$native_glibc" ] || return 0
  for fix in $(zcat /usr/share/doc/libc6/changelog.Debian.gz |
    awk -v old="glibc ($glibc)" 'index($0, old) == 1 { exit } { print }' | grep -o 'CVE-[0-9]*-[0-9]*' | sort -u); do
    grep -q "^- $fix, .*: .*\(linked\|outside libc\.a\)\.$" "$1" ||
      fail "$1 does not say whether its program holds what $fix mends"
  done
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

# check_tarball: the tarball of the target read last.
check_tarball() {
  local folder=$name-linux-${target[machine]}
  local archive=$dist/$folder.tar.gz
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
  check_c_library "$work/$folder/THIRD-PARTY-NOTICES"
  tests/check_program.sh "${target[preset]}" "$work/$folder/bin/2024-7-13-1" >/dev/null
  check_manual_page "$work/$folder/share/man/man1/2024-7-13-1.1"
  grep -q "needs Linux ${target[needs]} or later" "$work/$folder/README.md" ||
    fail "$folder/README.md does not give Linux ${target[needs]}, which the program's ABI note needs"
}
for_each_target linux check_tarball

# check_zip: the zip of the target read last.
check_zip() {
  local folder=$name-windows-${target[machine]} text lines crlf_lines
  local zip=$dist/$folder.zip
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
  tests/check_program.sh "${target[preset]}" "$work/$folder/2024-7-13-1.exe" >/dev/null
}
for_each_target windows check_zip

# check_package: the Debian package of the target read last.
debs=()
check_package() {
  local architecture=${target[architecture]} field root copyright built_using glibc
  local deb=$dist/2024-7-13-1_${version}_$architecture.deb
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
    Section:utils Priority:optional Multi-Arch:foreign; do
    [ "$(dpkg-deb --field "$deb" "${field%%:*}")" = "${field#*:}" ] ||
      fail "$deb: ${field%%:*} is '$(dpkg-deb --field "$deb" "${field%%:*}")', not ${field#*:}"
  done
  [ "$(dpkg-deb --field "$deb" Maintainer)" = "$default_maintainer" ] ||
    fail "$deb: Maintainer is not '$default_maintainer'"
  root=$work/deb-$architecture
  dpkg-deb --extract "$deb" "$root"
  tests/check_program.sh "${target[preset]}" "$root/usr/bin/2024-7-13-1" >/dev/null
  check_manual_page "$root/usr/share/man/man1/2024-7-13-1.1.gz"
  copyright=$root/usr/share/doc/2024-7-13-1/copyright
  check_notices "$copyright" libc.a libstdc++.a libgcc.a
  built_using=$(dpkg-deb --field "$deb" Built-Using)
  glibc=$(expected_glibc)
  [[ $built_using =~ ^gcc-[0-9]+\ \(=\ [^\)]+\),\ glibc\ \(=\ "$glibc"\)$ ]] ||
    fail "$deb: Built-Using is '$built_using', not GCC's and glibc $glibc"
  # Read strictly, as Debian's own tools read it.
  /usr/bin/python3 -c 'import sys, debian.copyright as c
c.Copyright(open(sys.argv[1], encoding="utf-8"), strict=True)' "$copyright" ||
    fail "$deb: python3-debian does not read the copyright file as machine-readable"
  perl -MDpkg::Control::HashCore -e 'open(my $in, "<", $ARGV[0]) or die "$!\n";
    1 while Dpkg::Control::HashCore->new->parse($in, $ARGV[0]);' "$copyright" ||
    fail "$deb: dpkg does not parse the copyright file"
  grep -qx 'License: Expat and LGPL-2.1+ and GPL-3+ with GCC-Runtime-Library-3.1 exception' "$copyright" ||
    fail "$deb: the copyright file does not name the licences of what the program links"
  head -1 "$root/usr/share/doc/2024-7-13-1/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$deb: the copyright file is not machine-readable"
  zcat "$root/usr/share/doc/2024-7-13-1/changelog.gz" | head -1 |
    grep -qx "2024-7-13-1 ($version) unstable; urgency=medium" || fail "$deb: the changelog does not begin with $version"
  (cd "$root" && find usr -type f | sort | xargs md5sum) |
    diff - <(dpkg-deb --info "$deb" md5sums) >&2 || fail "$deb: md5sums do not match its files"
}
for_each_target linux check_package
# Every tag, down to the pedantic ones, of every package in one run; each
# override gives its reason.
report=$(lintian --fail-on error,warning,info,pedantic --display-info --pedantic "${debs[@]}" 2>&1) ||
  fail "lintian finds fault with the packages:
$report"

# Installed and removed with the commands of the README, as they stand
# there; the tarball's README gives the same: the program and its page
# where Debian puts them, and nothing left behind once it is removed.
readme_command() {
  sed -n "s/^\(sudo apt $1 .*\)\$/\1/p" README.md | head -1 | sed "s/<version>/$version/g"
}
install_command=$(readme_command install)
[ "$install_command" = "sudo apt install ./2024-7-13-1_${version}_amd64.deb" ] ||
  fail "README.md shows no 'sudo apt install' of the amd64 package: '$install_command'"
remove_command=$(sed -n 's/.*`\(sudo apt remove [^`]*\)`.*/\1/p' README.md | head -1)
[ -n "$remove_command" ] || fail "README.md does not say how the package is removed"
grep -qxF "    $install_command" "$work/$name-linux-$(uname -m)/README.md" ||
  fail "the x86_64 tarball's README.md does not install the package as README.md does"
if [ "$(id -u)" = 0 ]; then
  ! dpkg-query --show 2024-7-13-1 >/dev/null 2>&1 || fail "2024-7-13-1 is installed already"
  # In a mount namespace of the test's own, where /etc, /usr and /var are
  # overlays on a scratch file system: what apt changes there goes with the
  # namespace, however the test ends, and the host stays as it was.
  mkdir -p "$work/install-root"
  unshare --mount --propagation private bash -euo pipefail -c '
    mount -t tmpfs tmpfs "$1"
    for folder in /etc /usr /var; do
      mkdir -p "$1$folder/upper" "$1$folder/work"
      mount -t overlay overlay -o "lowerdir=$folder,upperdir=$1$folder/upper,workdir=$1$folder/work" "$folder"
    done
    cd "$2"
    bash -c "$3" >"$1/install.log" 2>&1 || { echo "'\''$3'\'' failed:"; cat "$1/install.log"; exit 1; }
    [ "$(printf 212 | /usr/bin/2024-7-13-1)" = 100 ] || { echo "the installed program does not convert 212 to 100"; exit 1; }
    MANPAGER=cat MANWIDTH=80 man 2024-7-13-1 2>/dev/null | grep -q PRINTF_EXPONENT_DIGITS ||
      { echo "man 2024-7-13-1 does not show the installed page"; exit 1; }
    # The user answers apt'\''s question.
    bash -c "$4" <<<y >"$1/remove.log" 2>&1 || { echo "'\''$4'\'' failed:"; cat "$1/remove.log"; exit 1; }
    for file in /usr/bin/2024-7-13-1 /usr/share/man/man1/2024-7-13-1.1.gz /usr/share/doc/2024-7-13-1; do
      [ ! -e "$file" ] || { echo "$file is left after the package was removed"; exit 1; }
    done' install "$work/install-root" "$dist" "$install_command" "$remove_command" \
    >"$work/install.log" 2>&1 || fail "$(cat "$work/install.log")"
  ! dpkg-query --show 2024-7-13-1 >/dev/null 2>&1 || fail "installing the package in a namespace changed the host"
  echo "installed the amd64 package with '$install_command', ran it and its manual page, and removed it," \
    "in a namespace that left the host as it was"
elif [ "${CI:-}" = true ]; then
  fail "the package can be installed only as root"
else
  echo "SKIPPED: installing the package needs root" >&2
fi

# The source archive is made as the other archives are, and holds the
# committed tree.
source_archive=$dist/$name-source.tar.gz
listing=$(tar_listing "$source_archive")
odd=$(awk '$2 != "0/0" || ($1 != "drwxr-xr-x" && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x")' <<<"$listing")
[ -z "$odd" ] || fail "$source_archive has members of other owners or modes:
$odd"
members=$(awk '{print $3}' <<<"$listing")
[ "$members" = "$(LC_ALL=C sort <<<"$members")" ] || fail "the members of $source_archive are not in order"
expect_lines "the files of $source_archive" "$(git ls-files | LC_ALL=C sort)" \
  "$(grep -v '/$' <<<"$members" | sed "s|^$name/||")"

# relink PRESET: follows the relinking recipe of the notices of PRESET's
# tarball, as it stands there, with a copy of the target's libc.a in which
# one object the program links carries a marker too, and checks that the
# program it makes holds the marker and runs.
relink() {
  read_target "$1"
  local folder=$name-linux-${target[machine]}
  local dir=$work/relink-$1 recipe libc object marker_source
  mkdir -p "$dir/changed" "$dir/objects"
  recipe=$(awk '/^To link the program again/ { on = 1 } on && /^    / { print substr($0, 5) }
    on && /^The program is then/ { exit }' "$work/$folder/THIRD-PARTY-NOTICES")
  grep -q 'C_LIBRARY_DIR=/path/to/changed/lib' <<<"$recipe" ||
    fail "$folder/THIRD-PARTY-NOTICES gives no recipe that links a changed libc.a"
  libc=$(dpkg-query --listfiles "$(c_library_package)" | grep '/libc\.a$' | head -1)
  cp "$libc" "$dir/changed/libc.a"
  object=write.o
  (cd "$dir/objects" && ar x "$libc" "$object")
  marker_source=$dir/objects/marker.c
  echo '__attribute__((used, retain)) static const char marker[] = "relinked with a changed C library";' >"$marker_source"
  "${target[triple]}-gcc" -c -o "$dir/objects/marker.o" "$marker_source"
  "${target[triple]}-ld" -r -o "$dir/objects/changed-$object" "$dir/objects/$object" "$dir/objects/marker.o"
  cp "$dir/objects/changed-$object" "$dir/objects/$object"
  (cd "$dir/objects" && ar r "$dir/changed/libc.a" "$object")
  cp "$source_archive" "$dir/"
  (cd "$dir" && bash -euo pipefail -c "${recipe//\/path\/to\/changed\/lib/$dir/changed}") >"$dir/recipe.log" 2>&1 ||
    fail "the relinking recipe of $folder/THIRD-PARTY-NOTICES failed:
$recipe
$(tail -20 "$dir/recipe.log")"
  local program
  program=$(build_folder "$1" "$dir/$name")/2024-7-13-1
  grep -qa 'relinked with a changed C library' "$program" ||
    fail "the program that $folder's relinking recipe makes does not hold the changed $object of libc.a"
  local runner=()
  [ "${target[runner]}" = - ] || runner=("${target[runner]}")
  [ "$(printf 212 | "${runner[@]}" "$program")" = 100 ] || fail "the relinked program for $1 is wrong"
  echo "$folder: relinked as its notices say, with a changed $object of libc.a"
}
# This machine's own, and one under qemu.
relink "$(preset_of linux "$(uname -m)")"
relink "$(preset_of linux aarch64)"

echo "release $version: every archive and package holds what it should"
