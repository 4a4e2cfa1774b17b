#!/usr/bin/env bash
# Runs every command of the texts for users that the release carries, as a
# user who has just downloaded one archive would, and compares what each
# prints with what the text shows under it:
# - the README.md of each Linux tarball, from the download folder, in a
#   fresh home, with /usr/local on a scratch file system; the programs of
#   other machines run under qemu through binfmt_misc, the session's own
#   or the host's, both ways in each run;
# - the README.txt of the Windows zip, in cmd under Wine, in the extracted
#   folder.
# A command is a line of an indented block that starts with "$ " (or "# ",
# run as root), and the lines under it in the block, if any, are what it
# prints. All of a text's commands run in one shell, so that cd, export and
# set last as they would for the user. A command that fails, or prints other
# lines than the text shows, fails the test.
# The Windows zips share one Wine prefix.
# Usage: user_texts_test.sh DIST_DIR
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
dist=$(realpath "$1")
make_scratch
work=$scratch
failures=0

# split_commands TEXT PROMPT_PATTERN DIR: writes DIR/N.command and
# DIR/N.expected for the Nth command of TEXT; prints how many there are.
split_commands() {
  tr -d '\r' <"$1" | awk -v prompt="$2" -v dir="$3" '
    function finish() { if (n > 0) close(dir "/" n ".expected") }
    $0 ~ "^    " prompt {
      finish(); n++
      command = $0; sub("^    " prompt, "", command)
      print command >(dir "/" n ".command"); close(dir "/" n ".command")
      printf "" >(dir "/" n ".expected")
      in_block = 1; next
    }
    in_block && /^    / { print substr($0, 5) >>(dir "/" n ".expected"); next }
    { in_block = 0 }
    END { finish(); print n + 0 }'
}

# What a command printed, as lines: the program itself ends none, and the
# blank lines around it are the shell's or cmd's.
printed_lines() {
  # shellcheck disable=SC1003 # sed's a\ with no text ends the last line
  tr -d '\r' | sed -e '$a\' | sed -e '/./,$!d' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

# check_outputs NAME DIR COUNT: compares DIR/N.output with DIR/N.expected.
check_outputs() {
  local name=$1 dir=$2 count=$3 n status
  for ((n = 1; n <= count; n++)); do
    status=$(cat "$dir/$n.status" 2>/dev/null || echo "not run")
    if [ "$status" != 0 ]; then
      echo "FAILED $name: '$(cat "$dir/$n.command")' ended with status $status" >&2
      sed 's/^/  | /' "$dir/$n.output" >&2 2>/dev/null || true
      failures=$((failures + 1))
    elif [ -s "$dir/$n.expected" ] &&
      ! diff <(printed_lines <"$dir/$n.output") "$dir/$n.expected" >"$dir/$n.diff"; then
      echo "FAILED $name: '$(cat "$dir/$n.command")' printed other lines than the text shows:" >&2
      sed 's/^/  | /' "$dir/$n.diff" >&2
      failures=$((failures + 1))
    fi
  done
  echo "$name: $count commands run"
}

# How the programs of other machines run in a session: "own", through a
# binfmt_misc of the session's own user namespace, which Linux allows
# since 6.7, else through the host's; "host", through the host's
# binfmt_misc alone, as before 6.7, where it has one instance for all
# namespaces, which scripts/install-deps fills. Every other archive of
# another machine takes "host", so that both ways are run.
binfmt_ways=(own host)
binfmt_runs=0

linux_readme() {
  local archive=$1 machine=$2 handler="" rule="" way=""
  local -A target
  local preset
  preset=$(preset_of linux "$machine") || fail "no Linux target for the machine $machine of $archive"
  read_target "$preset"
  handler=$(binfmt_handler)
  if [ -n "$handler" ]; then
    rule=$(cat "/usr/lib/binfmt.d/$handler.conf")
    way=${binfmt_ways[binfmt_runs % 2]}
    binfmt_runs=$((binfmt_runs + 1))
  fi
  local name=${archive%.tar.gz}
  local dir=$work/$name
  mkdir -p "$dir/texts" "$dir/download" "$dir/home"
  cp "$dist/$archive" "$dist/SHA256SUMS" "$dir/download/"
  [ ! -f "$dist/SHA256SUMS.asc" ] || cp "$dist/SHA256SUMS.asc" "$dir/download/"
  tar -xzf "$dist/$archive" -C "$dir/texts" "$name/README.md"
  local count
  count=$(split_commands "$dir/texts/$name/README.md" '[$#] ' "$dir")
  [ "$count" -gt 0 ] || { echo "FAILED $archive: README.md shows no command" >&2; failures=$((failures + 1)); return; }

  {
    echo "cd '$dir/download'"
    for ((n = 1; n <= count; n++)); do
      echo "{"
      cat "$dir/$n.command"
      echo "} >'$dir/$n.output' 2>&1"
      echo "echo \$? >'$dir/$n.status'"
    done
  } >"$dir/session.sh"

  # A user namespace of the test's own: /usr/local is a scratch file system
  # there, and binfmt_misc runs the programs of other machines under qemu.
  within 600 "the commands of $archive's README.md" \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$dir/home" LANG=C.UTF-8 \
    GNUPGHOME="${GNUPGHOME:-$dir/home/.gnupg}" MANPAGER=cat PAGER=cat MANWIDTH=80 \
    unshare --user --map-root-user --mount bash -c '
      set -e
      mount -t tmpfs tmpfs /usr/local
      binfmt=/proc/sys/fs/binfmt_misc
      if [ "$1" = own ] && mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
        printf "%s\n" "$2" >"$binfmt/register"
        echo "$3 runs through a binfmt_misc of the session'\''s own"
      elif [ -n "$1" ]; then
        grep -qx enabled "$binfmt/$3" 2>/dev/null || {
          echo "FAILED: the host has no binfmt_misc handler $3, which scripts/install-deps registers" >&2
          exit 1
        }
        echo "$3 runs through the host'\''s binfmt_misc"
      fi
      bash "$4"' session "$way" "$rule" "$handler" "$dir/session.sh" ||
    { echo "FAILED $archive: its session failed" >&2; failures=$((failures + 1)); return; }
  check_outputs "$archive README.md" "$dir" "$count"
}

windows_readme() {
  local archive=$1
  local name=${archive%.zip}
  local dir=$work/$name
  mkdir -p "$dir/extracted"
  (cd "$dir/extracted" && unzip -q "$dist/$archive")
  local count
  count=$(split_commands "$dir/extracted/$name/README.txt" '> ' "$dir")
  [ "$count" -gt 0 ] || { echo "FAILED $archive: README.txt shows no command" >&2; failures=$((failures + 1)); return; }

  # One batch file, so that set and cd last as in one cmd window; markers
  # split what it prints into each command's output and status.
  local n
  {
    printf '@echo off\r\n'
    for ((n = 1; n <= count; n++)); do
      printf 'echo @@@begin %d\r\n%s\r\necho @@@status %d %%ERRORLEVEL%%\r\n' \
        "$n" "$(cat "$dir/$n.command")" "$n"
    done
  } >"$dir/extracted/$name/session.bat"

  use_wine_prefix "$work/wine-prefix"
  (cd "$dir/extracted/$name" && within 300 "cmd under Wine, running $archive's README.txt" \
    wine cmd /c session.bat) >"$dir/session.out" 2>"$dir/session.err" || {
    [ "$?" != 124 ] || { cat "$dir/session.err" >&2; failures=$((failures + 1)); }
  }
  tr -d '\r' <"$dir/session.out" | awk -v dir="$dir" '
    {
      while ((at = index($0, "@@@")) > 0) {
        if (n > 0) printf "%s", substr($0, 1, at - 1) >>(dir "/" n ".output")
        rest = substr($0, at + 3)
        split(rest, word, " ")
        if (word[1] == "begin") { n = word[2]; printf "" >(dir "/" n ".output") }
        else { print word[3] >(dir "/" word[2] ".status"); n = 0 }
        $0 = ""
      }
      if (n > 0) print >>(dir "/" n ".output")
    }'
  check_outputs "$archive README.txt" "$dir" "$count"
}

shopt -s nullglob
tarballs=("$dist"/*-linux-*.tar.gz)
zips=("$dist"/*-windows-*.zip)
if [ "${#tarballs[@]}" -eq 0 ] || [ "${#zips[@]}" -eq 0 ]; then
  fail "no Linux tarball or Windows zip in $dist"
fi
for tarball in "${tarballs[@]}"; do
  archive=${tarball##*/}
  machine=${archive%.tar.gz}
  linux_readme "$archive" "${machine##*-linux-}"
done
for zip in "${zips[@]}"; do windows_readme "${zip##*/}"; done

if [ "$failures" -gt 0 ]; then
  echo "$failures commands of the user texts failed" >&2
  exit 1
fi
echo "every command of the user texts ran as they show"
