#!/usr/bin/env bash
# Builds the release of the committed HEAD (what it holds under Unreleased
# taken into the newest version) twice, from two clones in folders of
# other names and depths, at other times, in other time zones, under other
# umasks, the second by another user where this one is root, once
# signed with a throwaway key and once with SOURCE_DATE_EPOCH unset, the
# second into a folder that holds a stale release: the two SHA256SUMS must
# be the same and check, the signature must verify, and a user who
# downloaded one archive must be able to check it. A third, rebuilt from
# the first's source archive as doc/releasing.md says, must be the same too.
# Then checks what the release holds and runs the commands of its texts
# for users. Also checks that the release refuses uncommitted changes, a
# version that the changelog does not name, entries under Unreleased, a
# signing key that doc/releasing.md does not name, and a folder that holds other
# files than a release's.
# The first two releases are built side by side, and the third while the
# first is checked.
# Usage: release_test.sh
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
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

export GNUPGHOME=$work/gnupg
signer=release-test@example.invalid
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "Release test <$signer>" \
  ed25519 sign never 2>/dev/null
fingerprint=$(gpg --batch --with-colons --fingerprint "$signer" | awk -F: '$1 == "fpr" { print $10; exit }')

# commit_all CLONE MESSAGE
commit_all() {
  git -C "$1" -c user.name=test -c user.email=test@example.invalid commit --quiet --all --message "$2"
}

# The releases are of this commit with the throwaway key named where the
# project's key is named.
origin=$work/origin
git clone --quiet . "$origin"
sed -i "s/^Signing key fingerprint: .*/Signing key fingerprint: \`$fingerprint\`/" "$origin/$signing_key_text"
grep -q "^Signing key fingerprint: \`$fingerprint\`\$" "$origin/$signing_key_text" ||
  fail "$signing_key_text has no line 'Signing key fingerprint:' to set"
# A release refuses entries under Unreleased, which a commit between
# releases may hold: here the newest version takes them, as the next
# release will.
awk '
  /^## \[Unreleased\]$/ { print; print ""; unreleased = 1; next }
  unreleased && /^## \[/ {
    print
    if (held != "") { sub(/\n+$/, "\n", held); printf "\n%s", held }
    unreleased = 0
    next
  }
  unreleased && ($0 != "" || held != "") { held = held $0 "\n"; next }
  unreleased { next }
  { print }
' CHANGELOG.md >"$origin/CHANGELOG.md"
commit_all "$origin" "Name the release test's signing key, take what is unreleased into the newest version"

refusing=$work/refusing
git clone --quiet "$origin" "$refusing"
echo '// not committed' >>"$refusing/number_text.cpp"
expect_refusal "$refusing" "the work tree has changes that are not committed"
git -C "$refusing" checkout --quiet -- number_text.cpp
touch "$refusing/untracked.txt"
expect_refusal "$refusing" "untracked.txt"
rm "$refusing/untracked.txt"
cp "$signing_key_text" "$refusing/$signing_key_text"
commit_all "$refusing" "No signing key named"
(export RELEASE_SIGNING_KEY=$signer && expect_refusal "$refusing" "is not the one")
mkdir "$work/refused"
touch "$work/refused/notes.txt"
if output=$(cd "$refusing" && scripts/release "$work/refused" 2>&1); then
  fail "the release went into a folder that holds other files than a release's"
fi
grep -qF "holds $work/refused/notes.txt, which is not a file of a release" <<<"$output" ||
  fail "the release refused a folder with notes.txt without saying why: $output"
[ "$(ls "$work/refused")" = notes.txt ] || fail "a refused release changed $work/refused"
rm -r "$work/refused"
sed -i '0,/^## \[Unreleased\]$/s//&\n\n### Fixed\n\n- Something not yet released./' "$refusing/CHANGELOG.md"
commit_all "$refusing" "An entry under Unreleased"
expect_refusal "$refusing" "the Unreleased section of CHANGELOG.md has entries"
sed -i 's/^  VERSION [0-9.]*$/  VERSION 99.0.0/' "$refusing/CMakeLists.txt"
commit_all "$refusing" "A version without a changelog entry"
expect_refusal "$refusing" "CHANGELOG.md has no entry for version 99.0.0"
echo "refused: uncommitted and untracked changes, a signing key that is not named," \
  "a folder with other files, entries under Unreleased, a version without a changelog entry"

first=$work/one
second=$work/a/much/deeper/path/to/a/second-clone
git clone --quiet "$origin" "$first"
git clone --quiet "$origin" "$second"
commit_time=$(git -C "$origin" log -1 --format=%ct)

(umask 022 && cd "$first" && TZ=Pacific/Kiritimati RELEASE_SIGNING_KEY=$signer \
  scripts/release) >"$work/first.log" 2>&1 &
first_release=$!

# A stale release where the second goes: archives of the same names with
# other members, a signature of other checksums, and an archive of an
# earlier version.
elsewhere=$work/a/elsewhere
mkdir -p "$elsewhere/stale"
echo stale >"$elsewhere/stale/stale.txt"
version=$(project_version)
(cd "$elsewhere/stale" && zip -q "$elsewhere/2024-7-13-1-$version-windows-x86_64.zip" stale.txt)
gpg --batch --armor --detach-sign --local-user "$signer" \
  --output "$elsewhere/SHA256SUMS.asc" "$elsewhere/stale/stale.txt"
rm -r "$elsewhere/stale"
touch "$elsewhere/2024-7-13-1-0.9.0-linux-x86_64.tar.gz"
sleep 2

# expect_same_release DIST WHAT: DIST's SHA256SUMS is the first release's.
expect_same_release() {
  if ! cmp "$first/dist/SHA256SUMS" "$1/SHA256SUMS"; then
    diff "$first/dist/SHA256SUMS" "$1/SHA256SUMS" >&2 || true
    fail "$2 differs from the first release"
  fi
}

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

expect_same_release "$elsewhere" "the second release of the commit"
(cd "$elsewhere" && sha256sum --quiet -c SHA256SUMS)
[ "$(find "$elsewhere" -maxdepth 1 -type f ! -name 'SHA256SUMS*' -printf '%f\n' | LC_ALL=C sort)" = \
  "$(awk '{print $2}' "$elsewhere/SHA256SUMS")" ] ||
  fail "files of an earlier release are left in $elsewhere: $(ls "$elsewhere")"
[ ! -e "$elsewhere/SHA256SUMS.asc" ] || fail "an unsigned release kept a stale SHA256SUMS.asc"

# A user who downloaded one archive checks it as the README says.
one_download=$work/download
mkdir "$one_download"
cp "$first/dist/2024-7-13-1-$version-linux-x86_64.tar.gz" "$first/dist/SHA256SUMS" "$one_download/"
(cd "$one_download" && sha256sum -c --ignore-missing SHA256SUMS) >/dev/null ||
  fail "sha256sum -c --ignore-missing does not check a lone archive"
grep -qF 'sha256sum -c --ignore-missing SHA256SUMS' README.md ||
  fail "README.md does not show how to check one downloaded archive"

# Rebuilt from the first release's source archive, as doc/releasing.md says, in
# a repository made now: the release takes its time from the members.
rebuild=$work/rebuild
mkdir "$rebuild"
cp "$first/dist/2024-7-13-1-$version-source.tar.gz" "$rebuild/"
rebuild_commands=$(sh_block doc/releasing.md "Rebuilding a release" | sed "s/<version>/$version/g")
[ -n "$rebuild_commands" ] || fail "doc/releasing.md does not say how a release is rebuilt from its source archive"
# It builds while the first release's contents and texts are checked,
# which only read it.
(cd "$rebuild" && exec bash -euo pipefail -c "$rebuild_commands") >"$work/rebuild.log" 2>&1 &
rebuilding=$!

SOURCE_DATE_EPOCH=$commit_time "$origin/tests/release_contents_test.sh" "$first/dist"
"$origin/tests/user_texts_test.sh" "$first/dist"

wait "$rebuilding" || fail "rebuilding the release from its source archive as doc/releasing.md says failed:
$(tail -20 "$work/rebuild.log")"
expect_same_release "$rebuild/2024-7-13-1-$version/dist" "the release rebuilt from its source archive"
echo "rebuilt from its source archive as doc/releasing.md says: the same files"
echo "two releases, identical:"
sed 's/^/  /' "$first/dist/SHA256SUMS"
