#!/usr/bin/env bash
# Reads the protections doc/hardening.md claims back from a built program:
# - Linux: a position-independent executable with no interpreter (a static
#   PIE), which ASLR places anew at each start where this machine runs it
#   natively, read-only relocations bound at start
#   (GNU_RELRO with BIND_NOW), a stack that cannot be executed;
# - Windows: an image that ASLR may place anywhere, with high entropy where
#   it is 64-bit (DYNAMIC_BASE, HIGH_ENTROPY_VA), and data that cannot be
#   executed (NX_COMPAT);
# and, from the linker's map where one is given, that the program's own
# code calls the stack protector's failure handler, and on Linux the
# fortified snprintf.
# With --fixed-addresses, for a Linux program on a processor for which the C
# library has no static PIE, it must be static instead, and only RELRO and
# the stack are checked of the rest.
# Usage: hardening_test.sh [--fixed-addresses] PROGRAM [MAP_FILE]
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
fixed_addresses=false
if [ "$1" = --fixed-addresses ]; then
  fixed_addresses=true
  shift
fi
program=$1 map=${2:-}

# runs_natively HEADER: whether this machine runs the program of HEADER,
# the ELF file header, itself, not under an emulator.
runs_natively() {
  case $(uname -m):$(sed -n 's/^ *Machine: *//p' <<<"$1") in
    x86_64:"Advanced Micro Devices X86-64" | x86_64:"Intel 80386") return 0 ;;
    *) return 1 ;;
  esac
}

# load_address PROGRAM: where PROGRAM's first segment is mapped in one run,
# read while it waits for its input.
load_address() {
  local fifo=$scratch/input pid address="" tries
  rm -f "$fifo"
  mkfifo "$fifo"
  "$1" <"$fifo" >/dev/null &
  pid=$!
  exec 3>"$fifo"
  for ((tries = 0; tries < 500; tries++)); do
    if [ "$(readlink "/proc/$pid/exe")" = "$(realpath "$1")" ]; then
      address=$(head -1 "/proc/$pid/maps" | cut -d- -f1)
      break
    fi
    sleep 0.01
  done
  exec 3>&-
  wait "$pid" || true
  [ -n "$address" ] || fail "$1: its mappings could not be read"
  echo "$address"
}

make_scratch
if [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = '177ELF' ]; then
  header=$(readelf --file-header --wide "$program")
  segments=$(readelf --program-headers --wide "$program")
  dynamic=$(readelf --dynamic --wide "$program")
  ! grep -q ' INTERP ' <<<"$segments" || fail "$program: has an interpreter: it is not static"
  grep -q ' GNU_RELRO ' <<<"$segments" || fail "$program: has no read-only relocation segment"
  if $fixed_addresses; then
    grep -q 'Type: *EXEC (Executable file)' <<<"$header" ||
      fail "$program: not a static executable at fixed addresses: $(grep 'Type:' <<<"$header")"
  else
    grep -q 'Type: *DYN (Position-Independent Executable file)' <<<"$header" ||
      fail "$program: not a position-independent executable: $(grep 'Type:' <<<"$header")"
    grep -Eq '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' <<<"$dynamic" ||
      fail "$program: its relocations are not bound at start (no BIND_NOW)"
  fi
  stack=$(grep ' GNU_STACK ' <<<"$segments") || fail "$program: has no GNU_STACK header"
  grep -q ' RW  ' <<<"$stack" || fail "$program: its stack is not read-write only: $stack"
  if ! $fixed_addresses && runs_natively "$header"; then
    bases=$(for _ in 1 2 3; do load_address "$program"; done | sort -u | wc -l)
    [ "$bases" -gt 1 ] || fail "$program: it is loaded at the same address at each start"
    echo "$program: loaded at $bases addresses in 3 starts"
  fi
  called=(__stack_chk_fail __snprintf_chk)
else
  headers=$(objdump --private-headers "$program")
  flags=(DYNAMIC_BASE NX_COMPAT)
  # High entropy needs a 64-bit address space (PE32+, magic 020b).
  grep -q '^Magic[[:space:]]*020b' <<<"$headers" && flags+=(HIGH_ENTROPY_VA)
  for flag in "${flags[@]}"; do
    grep -q "^[[:space:]]*$flag\$" <<<"$headers" || fail "$program: lacks the DllCharacteristics flag $flag"
  done
  called=(__stack_chk_fail)
fi

if [ -n "$map" ]; then
  # Where an archive member was taken for a symbol, the map names the
  # first object that referred to it: one of the program's own. (32-bit x86
  # position-independent code calls the protector's local alias.)
  for symbol in "${called[@]}"; do
    awk -v symbol="^[(]$symbol(_local)?[)]\$" '
      /^Archive member included/ { in_list = 1; next }
      /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { in_list = 0 }
      in_list && $NF ~ symbol { print previous " " $0 }
      in_list { previous = $0 }' "$map" | grep -q '2024-7-13-1\.cpp\.o\|number_text\.cpp\.o' ||
      fail "$program: its own code does not call $symbol, by the linker's map"
  done
fi
echo "$program: protections in effect"
