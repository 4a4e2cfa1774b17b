#!/usr/bin/env bash
# Runs the README's commands as a new user would, in a fresh clone of the
# committed HEAD: its "Build and run" block, then its "Install" block, as
# written and in that order, with /usr/local on a scratch file system of a
# user namespace of the test's own. There the installed program and its
# manual page must be found by name, and every example of the README's
# table and of the manual page's EXAMPLES must give what it shows.
# Usage: readme_test.sh
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
make_scratch
clone=$scratch/clone
git clone --quiet "$project_root" "$clone"

build_and_run=$(sh_block "$clone/README.md" "Build and run")
install=$(sh_block "$clone/README.md" "Install")
[ -n "$build_and_run" ] || fail "README.md has no sh block under '## Build and run'"
[ -n "$install" ] || fail "README.md has no sh block under '## Install'"

# Cached compilations of the main tree serve the clone's alike.
output=$(cd "$clone" && CCACHE_BASEDIR=$clone CMAKE_BUILD_PARALLEL_LEVEL=$jobs \
  bash -euo pipefail -c "$build_and_run" 2>&1) ||
  fail "README.md's 'Build and run' failed:
$(tail -20 <<<"$output")"
[ "$(tail -1 <<<"$output")" = 37.7778 ] ||
  fail "README.md's 'Build and run' did not end with the conversion of 100:
$(tail -5 <<<"$output")"
echo "README.md's 'Build and run' built the program and converted 100"

# readme_examples: the README's table, one example a line: the input (\n
# for none), the output, and a setting that goes with it, if any, tab
# apart. "or nothing" adds the empty input, "(`OUTPUT` with `NAME=VALUE`)"
# the example with that setting.
readme_examples() {
  awk -F'|' '
    $2 ~ /^ `/ && $3 ~ /^ `/ {
      input = $2; sub(/^ `/, "", input); sub(/`.*/, "", input)
      output = $3; sub(/^ `/, "", output); sub(/`.*/, "", output)
      printf "%s\t%s\t\n", input, output
      if ($2 ~ /or nothing/) printf "\\n\t%s\t\n", output
      if (match($3, /\(`[^`]*` with `[^`]*`\)/)) {
        split(substr($3, RSTART, RLENGTH), part, "`")
        printf "%s\t%s\t%s\n", input, part[2], part[4]
      }
    }' "$clone/README.md"
}

# manual_examples: the commands of the manual page's EXAMPLES, each a line
# "$ COMMAND" followed by the lines it prints.
manual_examples() {
  sed -n '/^\.SH EXAMPLES/,/^\.fi/p' "$clone/man/2024-7-13-1.1.in" |
    sed -n -e 's/^\.RB "\$ " "\(.*\)"$/$ \1/p;t' -e '/^[^.]/p' | sed 's/\\-/-/g'
}

[ "$(readme_examples | wc -l)" -ge 9 ] || fail "README.md's table of examples is not found"
[ "$(manual_examples | grep -c '^\$ ')" -ge 5 ] || fail "the manual page's EXAMPLES are not found"

# As root in a user namespace of the test's own, where /usr/local is a
# scratch file system: the install, then the program and its page by name.
session=$scratch/session.sh
cat >"$session" <<'SESSION'
set -euo pipefail
mount -t tmpfs tmpfs /usr/local
cd "$1"
bash -euo pipefail -c "$2" >/dev/null
failures=0
wrong() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
[ "$(command -v 2024-7-13-1)" = /usr/local/bin/2024-7-13-1 ] || wrong "2024-7-13-1 is not found in /usr/local/bin"
MANWIDTH=80 man 2024-7-13-1 2>&1 | grep -q '^NAME' || wrong "man 2024-7-13-1 shows no page"
while IFS=$'\t' read -r input output setting; do
  [ "$input" != '\n' ] || input=
  got=$(printf '%s' "$input" | env ${setting:+"$setting"} 2024-7-13-1)
  [ "$got" = "$output" ] || wrong "README.md: '$input' ${setting:+with $setting }gives '$got', not '$output'"
done <"$3"
command= expected=
check_manual_example() {
  [ -n "$command" ] || return 0
  got=$(bash -c "$command")
  [ "$got" = "$expected" ] || wrong "the manual page: '$command' prints '$got', not '$expected'"
}
while IFS= read -r line; do
  if [ "${line:0:2}" = '$ ' ]; then
    check_manual_example
    command=${line:2} expected=
  else
    expected=${expected:+$expected$'\n'}$line
  fi
done <"$4"
check_manual_example
[ "$failures" = 0 ]
SESSION
readme_examples >"$scratch/readme-examples"
manual_examples >"$scratch/manual-examples"
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch" LANG=C.UTF-8 MANPAGER=cat PAGER=cat \
  unshare --user --map-root-user --mount bash "$session" "$clone" "$install" \
  "$scratch/readme-examples" "$scratch/manual-examples" ||
  fail "README.md's 'Install', or an example, did not work as written"
echo "README.md's 'Install' installed the program and its page; $(wc -l <"$scratch/readme-examples") examples" \
  "of README.md and $(grep -c '^\$ ' "$scratch/manual-examples") of the manual page gave what they show"
