#!/usr/bin/env bash
# Builds the release of the committed HEAD twice, from two clones in folders
# of other names and depths, at other times, in other time zones, under
# other umasks, the second by another user where this one is root, once
# signed with a throwaway key and once with SOURCE_DATE_EPOCH unset, the
# second into a folder that holds a stale release: the two SHA256SUMS must
# be the same and check, the signature must verify, and a user who
# downloaded one archive must be able to check it. Then checks what the
# release holds and runs the commands of its texts for users. Also checks
# that the release refuses uncommitted changes and a version that the
# changelog does not name.
# The two releases are built side by side.
# Usage: release_test.sh
set -euo pipefail
# shellcheck source=tests/lib.sh
source "$(dirname "$0")/lib.sh"
cd "$project_root"
make_scratch
work=$scratch
chmod 755 "$work"

# expect_refusal CLONE MESSAGE: the release fails, says MESSAGE, makes nothing.
expect_refusal() {
  local output
  if output=$(cd "$1" && scripts/release "$work/refused" 2>&1); then
    fail "the release was made in spite of: $2"
  fi
  grep -qF "$2" <<<"$output" || fail "the release was refused without saying '$2':
$output"
  [ ! -e "$work/refused" ] || fail "a refused release left $work/refused"
}

refusing=$work/refusing
git clone --quiet . "$refusing"
echo '// not committed' >>"$refusing/number_text.cpp"
expect_refusal "$refusing" "the work tree has changes that are not committed"
git -C "$refusing" checkout --quiet -- number_text.cpp
touch "$refusing/untracked.txt"
expect_refusal "$refusing" "untracked.txt"
rm "$refusing/untracked.txt"
sed -i 's/^  VERSION [0-9.]*$/  VERSION 99.0.0/' "$refusing/CMakeLists.txt"
git -C "$refusing" -c user.name=test -c user.email=test@example.invalid \
  commit --quiet --all --message 'A version without a changelog entry'
expect_refusal "$refusing" "CHANGELOG.md has no entry for version 99.0.0"
echo "refused: uncommitted and untracked changes, a version without a changelog entry"

first=$work/one
second=$work/a/much/deeper/path/to/a/second-clone
git clone --quiet . "$first"
git clone --quiet . "$second"
commit_time=$(git log -1 --format=%ct)

export GNUPGHOME=$work/gnupg
signer=release-test@example.invalid
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "Release test <$signer>" \
  ed25519 sign never 2>/dev/null
(umask 022 && cd "$first" && TZ=Pacific/Kiritimati RELEASE_SIGNING_KEY=$signer \
  scripts/release) >"$work/first.log" 2>&1 &
first_release=$!

# A stale release where the second goes: archives of the same names with
# other members, and a signature of other checksums.
elsewhere=$work/a/elsewhere
mkdir -p "$elsewhere/stale"
echo stale >"$elsewhere/stale/stale.txt"
version=$(project_version)
(cd "$elsewhere/stale" && zip -q "$elsewhere/2024-7-13-1-$version-windows-x86_64.zip" stale.txt)
gpg --batch --armor --detach-sign --local-user "$signer" \
  --output "$elsewhere/SHA256SUMS.asc" "$elsewhere/stale/stale.txt"
rm -r "$elsewhere/stale"
sleep 2

# Run as nobody where that is possible, so that no owner of the build leaks.
as_other_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chown -R 65534:65534 "$work/a"
  as_other_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/a")
fi
(umask 077 && cd "$second" &&
  "${as_other_user[@]}" env TZ=America/Los_Angeles SOURCE_DATE_EPOCH="$commit_time" \
    scripts/release "$elsewhere") >"$work/second.log" 2>&1 &
second_release=$!
wait "$first_release" || { cat "$work/first.log" >&2; fail "the first release failed"; }
wait "$second_release" || { cat "$work/second.log" >&2; fail "the second release failed"; }
gpg --batch --verify "$first/dist/SHA256SUMS.asc" "$first/dist/SHA256SUMS" 2>"$work/verify.log" ||
  fail "the signature of SHA256SUMS does not verify:
$(cat "$work/verify.log")"

if ! cmp "$first/dist/SHA256SUMS" "$elsewhere/SHA256SUMS"; then
  diff "$first/dist/SHA256SUMS" "$elsewhere/SHA256SUMS" >&2 || true
  fail "two releases of one commit differ"
fi
(cd "$elsewhere" && sha256sum --quiet -c SHA256SUMS)
[ ! -e "$elsewhere/SHA256SUMS.asc" ] || fail "an unsigned release kept a stale SHA256SUMS.asc"

# A user who downloaded one archive checks it as the README says.
one_download=$work/download
mkdir "$one_download"
cp "$first/dist/2024-7-13-1-$version-linux-x86_64.tar.gz" "$first/dist/SHA256SUMS" "$one_download/"
(cd "$one_download" && sha256sum -c --ignore-missing SHA256SUMS) >/dev/null ||
  fail "sha256sum -c --ignore-missing does not check a lone archive"
grep -qF 'sha256sum -c --ignore-missing SHA256SUMS' README.md ||
  fail "README.md does not show how to check one downloaded archive"

tests/release_contents_test.sh "$first/dist"
tests/user_texts_test.sh "$first/dist"
echo "two releases, identical:"
sed 's/^/  /' "$first/dist/SHA256SUMS"
