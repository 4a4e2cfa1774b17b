#!/usr/bin/env bash
# Builds the release of the committed HEAD twice, from two clones in folders
# of other names and depths, at other times, in other time zones, under
# other umasks, the second by another user where this one is root, and
# once with SOURCE_DATE_EPOCH unset: the two SHA256SUMS must be the same,
# they must check, and the archives' times must be the last commit's.
# Usage: release_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

first=$work/one
second=$work/a/much/deeper/path/to/a/second-clone
git clone --quiet . "$first"
git clone --quiet . "$second"
commit_time=$(git log -1 --format=%ct)

(umask 022 && cd "$first" && TZ=Pacific/Kiritimati scripts/release) >"$work/first.log" 2>&1 ||
  { cat "$work/first.log" >&2; exit 1; }
sleep 2

# Run as nobody where that is possible, so that no owner of the build leaks.
as_other_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chown -R 65534:65534 "$work/a"
  as_other_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/a")
fi
(umask 077 && cd "$second" &&
  "${as_other_user[@]}" env TZ=America/Los_Angeles SOURCE_DATE_EPOCH="$commit_time" \
    scripts/release "$work/a/elsewhere") >"$work/second.log" 2>&1 ||
  { cat "$work/second.log" >&2; exit 1; }

if ! cmp "$first/dist/SHA256SUMS" "$work/a/elsewhere/SHA256SUMS"; then
  diff "$first/dist/SHA256SUMS" "$work/a/elsewhere/SHA256SUMS" >&2 || true
  exit 1
fi
(cd "$work/a/elsewhere" && sha256sum --quiet -c SHA256SUMS)
test "$(wc -l <"$first/dist/SHA256SUMS")" = 3

version=$(tests/project_version.sh)
for platform in x86_64 arm64; do
  archive=$first/dist/2024-7-13-1-$version-linux-$platform.tar.gz
  listing=$(TZ=UTC tar --list --verbose --full-time -f "$archive")
  for member in bin/2024-7-13-1 share/man/man1/2024-7-13-1.1 README.md; do
    grep -q " 2024-7-13-1-$version-linux-$platform/$member\$" <<<"$listing" ||
      { echo "$archive lacks $member" >&2; exit 1; }
  done
  stamp=$(date -u -d "@$commit_time" '+%Y-%m-%d %H:%M:%S')
  if grep -v -F " $stamp " <<<"$listing" | grep -q .; then
    echo "members of $archive not at the commit's time $stamp:" >&2
    echo "$listing" >&2
    exit 1
  fi
  grep -qv '^[-d]rw[-x]r-[-x]r-[-x] 0/0 ' <<<"$listing" &&
    { echo "members of $archive not owned by 0/0 with fixed modes:" >&2; echo "$listing" >&2; exit 1; }
done
echo "two releases, identical:"
sed 's/^/  /' "$first/dist/SHA256SUMS"
