#!/usr/bin/env bash
# The project's own mutation check: makes, one at a time, single-point
# mutants of the code whose faults once went unseen or are easy to make
# (the vector step and its range tests, the runs taken many bytes at a
# time, the whitespace and exponent tests, the exponent setting, the formula
# and the descriptor paths), builds each in a copy of the work tree, and runs the
# whole native suite against it, built with AddressSanitizer and
# UndefinedBehaviorSanitizer so that a read past a buffer shows too. Every mutant must make the suite fail; one
# that passes is listed as a survivor, and the check fails. A mutant whose
# text is no longer in the source fails the check too, so that the list
# follows the code.
# Run by hand, not by scripts/run-tests: tests/mutation_check.sh [PATTERN]
# (only the mutants whose description matches PATTERN).
set -euo pipefail
# shellcheck source=tests/lib.sh
source "$(dirname "$0")/lib.sh"
cd "$project_root"
only=${1:-}
make_scratch
work=$scratch

# FILE <tab> ORIGINAL <tab> MUTANT <tab> WHAT IT BREAKS
mutants=$(
  cat <<'EOF'
number_text.cpp	vectors_per_step * sizeof(byte_vector);	(vectors_per_step + 1) * sizeof(byte_vector);	a step longer than the vectors it checks
number_text.cpp	for (std::size_t i = 0; i < vectors_per_step; ++i) {	for (std::size_t i = 0; i <= vectors_per_step; ++i) {	a step that checks one vector past its end
number_text.cpp	while (!nonzero_seen && end - p >= step_size) {	while (!nonzero_seen && end - p > step_size) {	no step over the last whole step of a block, before a non-zero digit
number_text.cpp	return b - first;	return b - first + 1;	a step admits the byte just below its kind's range
number_text.cpp	return !any_byte_set(largest > byte_kind::width);	return !any_byte_set(largest > byte_kind::width + 1);	a step admits the byte just past its kind's range
number_text.cpp	while (end - p >= step_size && is_step_of<byte_kind, false>(p, unused))	while (end - p >= step_size - 1 && is_step_of<byte_kind, false>(p, unused))	a step taken with one byte of it past the block
number_text.cpp	while (end - p >= step_size && is_step_of<byte_kind, false>(p, unused))	while (end - p >= step_size && is_step_of<byte_kind, false>(p + 1, unused))	a step checked one byte late, past its end
number_text.cpp	using digit_bytes = byte_range<'0', 9>;	using digit_bytes = byte_range<'0', 10>;	':' taken for a digit
number_text.cpp	using zero_bytes = byte_range<'0', 0>;	using zero_bytes = byte_range<'0', 1>;	'1' taken for a leading zero
number_text.cpp	using zero_bytes = byte_range<'0', 0>;	using zero_bytes = byte_range<'/', 1>;	'/' taken for a leading zero
number_text.cpp	static constexpr unsigned char width = '\r' - '\t';	static constexpr unsigned char width = '\x0e' - '\t';	a shift-out taken for whitespace
number_text.cpp	return c == ' ' || static_cast<unsigned char>(c - '\t') <= width;	return c == ' ' || static_cast<unsigned char>(c - '\b') <= width + 1;	a backspace taken for whitespace
number_text.cpp	return (b - '\t') & ~static_cast<bytes>(b == ' ');	return (b - '\b') & ~static_cast<bytes>(b == ' ');	a step of whitespace admits a backspace
number_text.cpp	return (b - '\t') & ~static_cast<bytes>(b == ' ');	return (b + '\t') & ~static_cast<bytes>(b == ' ');	a step of whitespace admits 0xF7 to 0xFB
number_text.cpp	constexpr std::ptrdiff_t step_size = vectors_per_step * sizeof(byte_vector);	constexpr std::ptrdiff_t step_size = (vectors_per_step - 1) * sizeof(byte_vector);	a step of seven vectors with eight checked
number_text.cpp	while (end - p >= step_size && is_step_of<byte_kind, false>(p, unused))	while (end - p <= step_size && is_step_of<byte_kind, false>(p, unused))	steps taken only where less than one is left
number_text.cpp	return (b - '\t') & ~static_cast<bytes>(b == ' ');	return (b - '\t') & ~static_cast<bytes>((b | 1) == '!');	a step of whitespace admits '!'
number_text.cpp	using plain_space_bytes = byte_range<' ', 0>;	using plain_space_bytes = byte_range<' ', 1>;	a step of plain spaces admits '!'
number_text.cpp	    p = skip_run<zero_bytes>(p, end);	    p = skip_run<digit_bytes>(p, end);	leading digits other than '0' taken for zeros
number_text.cpp	if (number_.exponent == 0) p = skip_run<zero_bytes>(p, end);	if (number_.exponent == 0) p = skip_run<digit_bytes>(p, end);	an exponent's first digits other than '0' skipped
number_text.cpp	  p = skip_run<digit_bytes>(p, end);	  p = skip_run<zero_bytes>(p, end);	digits past a saturated exponent taken only while they are '0'
number_text.cpp	        if (*p == '+' || *p == '-') {	        if (*p == '+' || *p <= '-') {	a space or a comma taken for the exponent's sign
number_text.cpp	setting[0] >= '0' && setting[0] <= '2'	setting[0] >= '/' && setting[0] <= '2'	PRINTF_EXPONENT_DIGITS of '/' taken for a digit
number_text.cpp	setting[0] >= '0' && setting[0] <= '2'	setting[0] >= '0' && setting[0] <= '3'	PRINTF_EXPONENT_DIGITS of '3' taken for two digits
2024-7-13-1.cpp	(fahrenheit - 32.0) * 5.0 / 9.0	(fahrenheit * 5.0 - 160.0) / 9.0	the formula multiplied first
2024-7-13-1.cpp	(fahrenheit - 32.0) * 5.0 / 9.0	(fahrenheit - 32.0) * (5.0 / 9.0)	the formula with 5/9 precomputed
2024-7-13-1.cpp	(fahrenheit - 32.0) * 5.0 / 9.0	(fahrenheit - 32.0) / 9.0 * 5.0	the formula divided first
2024-7-13-1.cpp	    if (errno == EINTR) continue;	    if (errno == EINTR) return -1;	an interrupted call taken for a failure
2024-7-13-1.cpp	    if (count >= 0) return count;	    if (count > 0) return count;	the end of the input taken for a failure
2024-7-13-1.cpp	    if (!polled) return -1;	    if (!polled) continue;	a failed poll ignored
2024-7-13-1.cpp	    ready = *polled;	    ready = true;	no last attempt after a hang-up
2024-7-13-1.cpp	  return (watched.revents & events) != 0;	  return watched.revents != 0;	a hang-up taken for readiness
2024-7-13-1.cpp	  return answer_of(descriptor, POLLIN,	  return answer_of(descriptor, POLLOUT,	a read that waits for room to write
2024-7-13-1.cpp	text.remove_prefix(static_cast<std::size_t>(written));	text.remove_prefix(text.size());	a partial write taken for the whole
2024-7-13-1.cpp	return ::close(standard_output) == 0 || errno == EINTR;	return true;	a failed close ignored
2024-7-13-1.cpp	return ::close(standard_output) == 0 || errno == EINTR;	return ::close(standard_output) == 0;	an interrupted close taken for a failure
2024-7-13-1.cpp	constexpr std::size_t bytes_taken_singly = 64;	constexpr std::size_t bytes_taken_singly = 0;	a pipe read in blocks from the start
2024-7-13-1.cpp	constexpr std::size_t bytes_taken_singly = 64;	constexpr std::size_t bytes_taken_singly = 65;	65 bytes of a pipe taken singly
2024-7-13-1.cpp	constexpr std::size_t bytes_taken_singly = 64;	constexpr std::size_t bytes_taken_singly = 63;	63 bytes of a pipe taken singly
2024-7-13-1.cpp	kind_ == input_kind::stream && taken_ < bytes_taken_singly;	kind_ == input_kind::stream && taken_ <= bytes_taken_singly;	one byte more of a pipe taken singly
2024-7-13-1.cpp	std::size_t taken_ = 0;	std::size_t taken_ = 1;	one byte fewer of a pipe taken singly
2024-7-13-1.cpp	singly ? 1 : largest_read_	singly ? 2 : largest_read_	two bytes a read where one is taken singly
2024-7-13-1.cpp	  return std::numeric_limits<std::size_t>::max();	  return 4096;	the reads past the bytes taken singly capped at 4096
2024-7-13-1.cpp	return ::lseek(standard_input_descriptor, 0, SEEK_CUR) >= 0	return ::lseek(standard_input_descriptor, 0, SEEK_CUR) == 0	a file taken for seekable only at its start
2024-7-13-1.cpp	return ::close(standard_output) == 0 || errno == EINTR;	return ::close(standard_output) == 0 || errno <= EINTR;	a failed close with an error below EINTR taken for an interrupted one
2024-7-13-1.cpp	if (!close_standard_output()) return last_failure(errno);	if (!close_standard_output()) return last_failure(EIO);	a failed close reported as EIO whatever its error
2024-7-13-1.cpp	failure_ = last_failure(errno);	failure_ = last_failure(errno); return 1;	a failed read giving a stale byte
2024-7-13-1.cpp	  if (input.failure()) {	  if (false) {	a read error converted as if it were the end of the input
2024-7-13-1.cpp	  (void)write_all(standard_error, line.data());	  (void)::write(standard_error, line.data(), std::strlen(line.data()));	the message written without waiting
EOF
)

source_copy=$work/source
mkdir "$source_copy"
git ls-files -z | xargs -0 cp --parents -t "$source_copy"
for file in 2024-7-13-1.cpp number_text.cpp; do cp "$file" "$source_copy/$file"; done
cp 2024-7-13-1.cpp number_text.cpp "$work/"
build=$source_copy/build/sanitize
echo "building the unmutated suite"
(cd "$source_copy" && cmake --preset sanitize >/dev/null &&
  cmake --build --preset sanitize --parallel "$jobs" >/dev/null)

# replace FILE ORIGINAL MUTANT: exactly one occurrence, or a failure.
replace() {
  local text
  text=$(<"$work/$1")
  local rest=${text#*"$2"}
  if [ "$rest" = "$text" ] || [ "${rest#*"$2"}" != "$rest" ]; then
    return 1
  fi
  printf '%s\n' "${text/"$2"/"$3"}" >"$source_copy/$1"
}

survivors=() stale=() count=0
while IFS=$'\t' read -r file original mutant what; do
  [ -z "$only" ] || [[ $what == *$only* ]] || continue
  count=$((count + 1))
  for pristine in 2024-7-13-1.cpp number_text.cpp; do
    cmp -s "$work/$pristine" "$source_copy/$pristine" || cp "$work/$pristine" "$source_copy/$pristine"
  done
  if ! replace "$file" "$original" "$mutant"; then
    echo "STALE    $what: '$original' is not once in $file"
    stale+=("$what")
    continue
  fi
  if ! cmake --build "$build" --parallel "$jobs" >"$work/build.log" 2>&1; then
    echo "KILLED   $what (it does not build)"
    continue
  fi
  # In a process group of its own: a mutant that never ends outlives the
  # test that timed out on it, and goes with the group.
  (cd "$source_copy" && exec setsid --wait ctest --preset sanitize --parallel "$jobs" --timeout 150 \
    >"$work/ctest.log" 2>&1) &
  suite=$!
  if wait "$suite"; then
    echo "SURVIVED $what"
    survivors+=("$what")
  else
    echo "KILLED   $what ($(grep -c '(Failed)\|(Timeout)' "$work/ctest.log") tests fail)"
  fi
  kill -KILL -- "-$suite" 2>/dev/null || true
done <<<"$mutants"

echo "$count mutants: ${#survivors[@]} survived, ${#stale[@]} stale"
[ "${#survivors[@]}" -eq 0 ] && [ "${#stale[@]}" -eq 0 ]
