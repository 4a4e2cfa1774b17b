#!/usr/bin/env bash
# The project's own mutation check: makes, one at a time, single-point
# mutants of the code whose faults once went unseen or are easy to make
# (the vector step and its range tests, the runs taken many bytes at a
# time, the whitespace and exponent tests, the exponent setting, the formula
# and the descriptor paths) and of the machinery that reads the table of
# targets and reruns a launcher's failed start, builds each in a copy of
# the work tree, and runs the whole native suite against it, built with
# AddressSanitizer and UndefinedBehaviorSanitizer so that a read past a
# buffer shows too; a mutant of code that only the optimised build can
# test runs its suite, a mutant of the loops over targets the release
# test, and a mutant of the Windows code the tests of the 64-bit Windows
# executable under Wine. Every mutant must make the suite fail; one
# that passes is listed as a survivor, and the check fails. A mutant whose
# text is no longer in the source fails the check too, so that the list
# follows the code.
# Run by hand, not by scripts/run-tests: tests/mutation_check.sh [PATTERN]
# (only the mutants whose description matches PATTERN). With --rows-only it
# builds nothing, and only checks that each mutant's text is once in its
# file, as the suite does at every run.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
cd "$project_root"
only=${1:-}
make_scratch
work=$scratch

# FILE <tab> ORIGINAL <tab> MUTANT <tab> WHAT IT BREAKS
mutants=$(
  cat <<'EOF'
number_text.h	inline constexpr std::size_t bytes_taken_singly = 64;	inline constexpr std::size_t bytes_taken_singly = 0;	no byte taken singly, where 64 are promised
number_text.h	inline constexpr std::size_t bytes_taken_singly = 64;	inline constexpr std::size_t bytes_taken_singly = 32;	half the promised bytes taken singly
number_text.h	inline constexpr std::size_t bytes_taken_singly = 64;	inline constexpr std::size_t bytes_taken_singly = 63;	one byte fewer than promised taken singly
number_text.h	inline constexpr std::size_t bytes_taken_singly = 64;	inline constexpr std::size_t bytes_taken_singly = 65;	one byte more than promised taken singly
number_text.h	inline constexpr std::size_t read_block_size = std::size_t{128} * 1024;	inline constexpr std::size_t read_block_size = std::size_t{64} * 1024;	blocks of 64 KiB where 128 KiB are promised
number_text.cpp	constexpr std::ptrdiff_t step_size = widest_step;	constexpr std::ptrdiff_t step_size = widest_step + 16;	a step longer than the vectors it checks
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
number_text.cpp	constexpr std::ptrdiff_t step_size = widest_step;	constexpr std::ptrdiff_t step_size = widest_step - 16;	a step of seven vectors with eight checked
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
2024-7-13-1.cpp	reader_.takes_bytes_singly() && taken_ < bytes_taken_singly;	reader_.takes_bytes_singly() && taken_ < 0;	a terminal read in blocks from the start
2024-7-13-1.cpp	reader_.takes_bytes_singly() && taken_ < bytes_taken_singly;	reader_.takes_bytes_singly() && taken_ <= bytes_taken_singly;	one byte more of a terminal taken singly
2024-7-13-1.cpp	std::size_t taken_ = 0;	std::size_t taken_ = 1;	one byte fewer of a terminal taken singly
2024-7-13-1.cpp	reader_.read(buffer, singly ? 1 : capacity, capacity);	reader_.read(buffer, singly ? 2 : capacity, capacity);	two bytes a read where one is taken singly
2024-7-13-1.cpp	reader_.read(buffer, singly ? 1 : capacity, capacity);	reader_.read(buffer, singly ? 1 : 4096, capacity);	the reads past the bytes taken singly capped at 4096
2024-7-13-1.cpp	                   &length) != 0)	                   &length) > 0)	a refused getsockopt taken for the kind of a message socket
2024-7-13-1.cpp	                   &length) != 0)	                   &length) < -1)	getsockopt's answer ignored
2024-7-13-1.cpp	    return input_kind::untold_socket;	    return input_kind::stream;	a socket of untold kind read as a stream
2024-7-13-1.cpp	::ioctl(copy_[0], FIONREAD, &left) != 0 || left != count - 1) {	::ioctl(copy_[0], FIONREAD, &left) != 0 || left < 0) {	a pipe of packets looked at as a stream
2024-7-13-1.cpp	::ioctl(copy_[0], FIONREAD, &left) != 0 || left != count - 1) {	::ioctl(copy_[0], FIONREAD, &left) != 0 || left != count) {	a stream pipe read as packets
2024-7-13-1.cpp	    const std::size_t used = looked_ - unused_;	    const std::size_t used = looked_;	the byte that stopped the number taken from a pipe
2024-7-13-1.cpp	    if (looked_ > 0) unused_ = count;	    unused_ = count;	bytes given back to an input that was not looked at
2024-7-13-1.cpp	if (taken != used || std::memcmp(looked_at_, take_room_, used) != 0) {	if (taken != used) {	a take of other bytes than the look read as the number
2024-7-13-1.cpp	    const std::size_t half = capacity / 2;	    const std::size_t half = capacity;	a take read past the end of the block
2024-7-13-1.cpp	    if (count > 0 && peek_offset_ >= 0) peek_offset_ += static_cast<int>(count);	    if (false) peek_offset_ += static_cast<int>(count);	a stream socket's peek offset not followed as a peek moves it
2024-7-13-1.cpp	return type == SOCK_STREAM ? input_kind::stream_socket : input_kind::messages;	return type == SOCK_STREAM ? input_kind::stream : input_kind::messages;	a stream socket read a byte at a time, not looked at
2024-7-13-1.cpp	  if (named && S_ISFIFO(status.st_mode)) return input_kind::pipe;	  if (named && S_ISFIFO(status.st_mode)) return input_kind::stream;	a pipe read a byte at a time, not looked at
2024-7-13-1.cpp	  if (errno == EINVAL) return input_kind::records;	  if (errno == EINVAL) return input_kind::stream;	a device of records read as a stream
2024-7-13-1.cpp	      if (static_cast<std::size_t>(length) > capacity)	      if (false)	a message longer than the block taken at once, its rest lost
2024-7-13-1.cpp	      if (long_seen_ < long_length_)	      if (false)	a long message taken after its first block
2024-7-13-1.cpp	    if (kind_ == input_kind::records)	    if (false)	a pipe that cannot be looked at taken for an empty one
2024-7-13-1.cpp	      if (length == 0 && messages_ended()) return 0;	      if (length == 0) return 0;	an empty message taken for the end
2024-7-13-1.cpp	  if (peek_offset < 0 || taken >= static_cast<std::size_t>(peek_offset))	  if (peek_offset < 0)	a peek offset moved back past the first byte
2024-7-13-1.cpp	    return std::min(peek_offset, 0);	    return 0;	a socket without a peek offset given one
2024-7-13-1.cpp	    if (!failed && in_long_message()) taken = take_long_message();	    if (false) taken = take_long_message();	a long message that the number ended in left untaken
2024-7-13-1.cpp	             ? input_kind::records	             ? input_kind::stream	a device of records that refuses a seek as a terminal does read as a stream
2024-7-13-1.cpp	if (::lseek(standard_input_descriptor, 0, SEEK_CUR) >= 0)	if (::lseek(standard_input_descriptor, 0, SEEK_CUR) == 0)	a file taken for seekable only at its start
2024-7-13-1.cpp	return ::close(standard_output) == 0 || errno == EINTR;	return ::close(standard_output) == 0 || errno <= EINTR;	a failed close with an error below EINTR taken for an interrupted one
2024-7-13-1.cpp	if (!close_standard_output()) return last_failure(errno);	if (!close_standard_output()) return last_failure(EIO);	a failed close reported as EIO whatever its error
2024-7-13-1.cpp	failure_ = last_failure(errno);	failure_ = last_failure(errno); return 1;	a failed read giving a stale byte
2024-7-13-1.cpp	  if (input.failure()) {	  if (false) {	a read error converted as if it were the end of the input
2024-7-13-1.cpp	  (void)write_all(standard_error, line.data());	  (void)::write(standard_error, line.data(), std::strlen(line.data()));	the message written without waiting
cmake/targets.cmake	        list(GET values ${index} value)	        list(GET values ${last_field} value)	every field of a target read from the last column
scripts/lib.sh	    target[$field]=${values[i]}	    target[$field]=${values[i + 1]}	the shell's fields of a target read one column late
scripts/lib.sh	'$system_column == wanted && $machine_column == machine { print $preset_column }'	'$system_column == wanted && $3 == machine { print $preset_column }'	the machine of a target found by its place in the row
tests/process_test.cpp	  if (result.standard_output.empty() && result.standard_error.empty())	  if (true)	a failure of the program under a launcher made again, and its second run taken
tests/process_test.cpp	         starts_with(result.standard_output, failure_words);	         !result.standard_output.empty();	a failure of the program that wrote something taken for the launcher's, and made again
EOF
)

# The same, of code that only the optimised build can test: direct I/O
# needs the read block aligned to the page, which it is not under
# AddressSanitizer, so the rows of a direct file's faults are the
# optimised build's.
optimised_mutants=$(
  cat <<'EOF'
2024-7-13-1.cpp	    if (!reader_.give_back(count)) failure_.emplace(last_failure(errno));	    (void)reader_.give_back(count);	a file that could not be left after the number reported as read
2024-7-13-1.cpp	    const off_t skipped = offset % direct_io_alignment;	    const off_t skipped = 0;	a direct file entered inside a block refused
2024-7-13-1.cpp	    std::memmove(buffer, buffer + skipped, kept);	    std::memmove(buffer, buffer + skipped - 1, kept);	a direct file's bytes before the offset kept
EOF
)

# The same, of what goes over the targets: the release test, which holds
# the release to the README's table of platforms, runs against them.
release_mutants=$(
  cat <<'EOF'
scripts/lib.sh	  mapfile -t presets < <(target_presets "$system")	  mapfile -t presets < <(target_presets "$system" | head -n -1)	the last target of a system left out of every loop over them
scripts/lib.sh	    'wanted == "any" || $system_column == wanted { print $preset_column }'	    '$system_column == wanted { print $preset_column }'	the loops over every target left empty
EOF
)

# The same, of the Windows code.
windows_mutants=$(
  cat <<'EOF'
2024-7-13-1.cpp	  return _write(descriptor, text, static_cast<unsigned>(size));	  SetLastError(1); return _write(descriptor, text, static_cast<unsigned>(size));	a stale Windows error before a write
2024-7-13-1.cpp	    line.append(std::strerror(failure.error));	    line.append("");	a runtime's failure told in no words
2024-7-13-1.cpp	    line.append(std::strerror(failure.error));	    line.append(std::strerror(0));	a runtime's failure told as success
2024-7-13-1.cpp	  if (length == 0) {	  if (false) {	no runtime's words where Windows has none
2024-7-13-1.cpp	io_failure last_failure(int error) { return {error, GetLastError()}; }	io_failure last_failure(int error) { return {EIO, GetLastError()}; }	every runtime's failure taken for EIO
2024-7-13-1.cpp	  return _close(standard_output) == 0;	  return true;	a failed close of the output ignored, on Windows
2024-7-13-1.cpp	  return _close(standard_output) == 0;	  return _close(standard_output) <= 0;	a close that fails taken for one that worked, on Windows
2024-7-13-1.cpp	  return _close(standard_output) == 0;	  return _close(standard_error) == 0;	standard error closed in place of the output
2024-7-13-1.cpp	(void)WriteConsoleW(handle_of(standard_error), line.data(), line.size(),	(void)WriteConsoleW(handle_of(standard_error), line.data(), 0,	the message not written to a console
2024-7-13-1.cpp	                        &written, nullptr);	                        &written, nullptr); if (false)	the message written to a console twice
2024-7-13-1.cpp	  if (is_console(standard_error)) {	  if (is_console(standard_output)) {	the console test of the message made of standard output
2024-7-13-1.cpp	  if (is_console(standard_error)) {	  if (is_console(0)) {	the console test of the message made of standard input
2024-7-13-1.cpp	(void)WriteConsoleW(handle_of(standard_error), line.data(), line.size(),	(void)WriteConsoleW(handle_of(standard_output), line.data(), line.size(),	the message written to the console of standard output
2024-7-13-1.cpp	(void)WriteConsoleW(handle_of(standard_error), line.data(), line.size(),	(void)WriteConsoleW(handle_of(0), line.data(), line.size(),	the message written to the console of standard input
2024-7-13-1.cpp	(void)WriteConsoleW(handle_of(standard_error), line.data(), line.size(),	(void)WriteConsoleW(handle_of(standard_error), line.data(), line.size() - 1,	the message to a console one character short
2024-7-13-1.cpp	      CP_ACP, 0, line.data(), static_cast<int>(line.size()), bytes.data(),	      CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(),	the message to a file in UTF-8
2024-7-13-1.cpp	      CP_ACP, 0, line.data(), static_cast<int>(line.size()), bytes.data(),	      CP_OEMCP, 0, line.data(), static_cast<int>(line.size()), bytes.data(),	the message to a file in the OEM code page
2024-7-13-1.cpp	  return is_console(standard_input_descriptor)	  return !is_console(standard_input_descriptor)	the 4096 cap on pipes, not on consoles
2024-7-13-1.cpp	        GetLastError() == ERROR_MORE_DATA)	        false)	a message of a pipe read in part taken for a failure
2024-7-13-1.cpp	        Sleep(empty_pipe_wait_ms);	        return 0;	an empty PIPE_NOWAIT pipe taken for the end
EOF
)

# selected TABLE: the rows whose description matches PATTERN.
selected() {
  local row
  while IFS= read -r row; do
    [ -z "$only" ] || [[ ${row##*$'	'} == *$only* ]] && printf '%s
' "$row"
  done <<<"$1"
}

# once_in FILE TEXT: whether TEXT stands exactly once in FILE. (Given in
# the environment, where awk -v would read its backslashes as escapes.)
once_in() {
  TEXT=$2 awk 'BEGIN { RS = "^$"; text = ENVIRON["TEXT"] }
    { while ((at = index($0, text)) > 0) { found++; $0 = substr($0, at + length(text)) } }
    END { exit found != 1 }' "$1"
}

if [ "$only" = --rows-only ]; then
  stale=0 rows=0
  while IFS=$'\t' read -r file original _ what; do
    [ -n "$file" ] || continue
    rows=$((rows + 1))
    once_in "$file" "$original" || {
      echo "STALE    $what: '$original' is not once in $file"
      stale=$((stale + 1))
    }
  done < <(printf '%s\n' "$mutants" "$optimised_mutants" "$release_mutants" "$windows_mutants")
  [ "$stale" = 0 ] || fail "$stale of $rows mutants are stale"
  echo "each of the $rows mutants' texts stands once in its file"
  exit 0
fi

# The files the mutants change, each kept whole in pristine/.
mapfile -t mutated_files < <(printf '%s\n' "$mutants" "$optimised_mutants" "$release_mutants" \
  "$windows_mutants" | cut -f1 | grep . | sort -u)
source_copy=$work/source
mkdir "$source_copy" "$work/pristine"
git ls-files -z | xargs -0 cp --parents -t "$source_copy"
for file in "${mutated_files[@]}"; do
  cp "$file" "$source_copy/$file"
  cp --parents "$file" "$work/pristine"
done
echo "building the unmutated suite"
(cd "$source_copy" && cmake --preset sanitize >/dev/null &&
  cmake --build --preset sanitize --parallel "$jobs" >/dev/null)
if [ -n "$(selected "$windows_mutants")$(selected "$optimised_mutants")" ]; then
  # The process tests that run the Windows executable under Wine, and the
  # optimised suite.
  (cd "$source_copy" && cmake --preset default >/dev/null &&
    cmake --build --preset default --parallel "$jobs" --target process_test >/dev/null)
fi

# replace FILE ORIGINAL MUTANT: exactly one occurrence, or a failure.
replace() {
  once_in "$work/pristine/$1" "$2" || return 1
  local text
  text=$(<"$work/pristine/$1")
  printf '%s\n' "${text/"$2"/"$3"}" >"$source_copy/$1"
}

# The suite a mutant runs against: the sanitized native one, the
# optimised one, the release test, or the tests of the first Windows
# target under Wine.
run_suite() {
  case $1 in
    windows)
      (cd "$source_copy" && exec setsid --wait tests/emulated_tests.sh "$(target_presets windows | head -1)" \
        "$(build_folder default "$source_copy")/tests/process_test" "$work/wine-prefix" >"$work/suite.log" 2>&1)
      return ;;
    release)
      # A release is made of what is committed.
      (cd "$source_copy" && rm -rf .git && git init --quiet && git add --all &&
        git -c user.name=mutant -c user.email=mutant@example.invalid commit --quiet --message mutant &&
        exec setsid --wait tests/release_test.sh >"$work/suite.log" 2>&1)
      return ;;
  esac
  local preset=sanitize
  [ "$1" != optimised ] || preset=default
  cmake --build "$(build_folder "$preset" "$source_copy")" --parallel "$jobs" >"$work/suite.log" 2>&1 || return
  # The tests that hold the program's sizes to the promised ones compare
  # numbers, and would fail for every mutant of a size, and the one that
  # finds each mutant's text in the source fails for every mutant: a
  # mutant must fail a test of what the program does.
  (cd "$source_copy" && exec setsid --wait ctest --preset "$preset" --parallel "$jobs" --timeout 150 \
    --exclude-regex '^(promised_sizes\..*|mutants_in_the_source)$' >"$work/suite.log" 2>&1)
}

survivors=() stale=() count=0
# try_mutants SYSTEM TABLE
try_mutants() {
  local system=$1 file original mutant what pristine suite
  while IFS=$'\t' read -r file original mutant what; do
    [ -n "$file" ] || continue
    count=$((count + 1))
    for pristine in "${mutated_files[@]}"; do
      cmp -s "$work/pristine/$pristine" "$source_copy/$pristine" ||
        cp "$work/pristine/$pristine" "$source_copy/$pristine"
    done
    if ! replace "$file" "$original" "$mutant"; then
      echo "STALE    $what: '$original' is not once in $file"
      stale+=("$what")
      continue
    fi
    # In a process group of its own: a mutant that never ends outlives the
    # test that timed out on it, and goes with the group.
    run_suite "$system" &
    suite=$!
    if wait "$suite"; then
      echo "SURVIVED $what"
      survivors+=("$what")
    else
      echo "KILLED   $what ($(grep -c '(Failed)\|(Timeout)\|FAILED' "$work/suite.log") failures)"
    fi
    kill -KILL -- "-$suite" 2>/dev/null || true
  done < <(selected "$2")
}
try_mutants linux "$mutants"
try_mutants optimised "$optimised_mutants"
try_mutants release "$release_mutants"
try_mutants windows "$windows_mutants"

echo "$count mutants: ${#survivors[@]} survived, ${#stale[@]} stale"
[ "${#survivors[@]}" -eq 0 ] && [ "${#stale[@]}" -eq 0 ]
