// The two text forms of a number on the console: the decimal text read from
// standard input and the general-notation text written to standard output.
#ifndef NUMBER_TEXT_H
#define NUMBER_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// The sizes that reading is built around. The manual page and
// doc/performance.md state them to users as plain numbers, and the tests
// hold these to them: a change here changes what the program promises.
//
// Long input from a file costs about one system call a block; past 128 KiB
// fewer calls save little, and the block still sits in the L2 cache.
inline constexpr std::size_t read_block_size = std::size_t{128} * 1024;
// The most bytes the scan of a run of one kind takes in one step.
inline constexpr std::size_t widest_step = 128;
// The decimal exponent handed to the conversion is clamped to this, which
// still lies far beyond the range of a double and keeps its text short.
inline constexpr std::int64_t conversion_exponent_limit = 99'999;
// The first bytes of an input that can neither take bytes back nor be
// looked at first are read one at a time, so that what follows a short
// number stays for the next reader.
inline constexpr std::size_t bytes_taken_singly = 64;

enum class read_outcome {
  read_ok,      // a number was read and its value is valid
  read_failed,  // the text is not a usable number; see read_number
  no_input,     // the input ended before any non-whitespace character
};

struct number_read {
  double value;
  read_outcome outcome;
};

// Where read_number pulls its bytes from.
class byte_source {
 public:
  // Reads up to `capacity` bytes into `buffer`; returns how many were read,
  // 0 at the end of the input (a read error also ends the input). The rest
  // of `buffer` is room the source may use; the bytes it hands over stay
  // there, unchanged, until the next call, which may compare them with
  // what it then takes.
  virtual std::size_t read_into(char* buffer, std::size_t capacity) = 0;

  // Hands back the last `count` bytes of the latest read: the reader did not
  // use them, and they stay for whoever reads the input next.
  virtual void unread(std::size_t count) = 0;

 protected:
  byte_source() = default;
  byte_source(const byte_source&) = default;
  byte_source& operator=(const byte_source&) = default;
  ~byte_source() = default;
};

// Skips leading whitespace and reads one decimal number: an optional sign,
// digits with at most one '.', and an optional exponent ('e' or 'E', an
// optional sign, digits) once a digit has been seen. The byte that stops the
// number, and all that follows it, is handed back to the input unread, and
// no more is asked of the input once that byte has been seen.
//
// The value is correctly rounded, ties to even, however long the text.
// Text that is not a number gives 0 and read_failed; a number too large for
// a double gives the largest finite double with the text's sign and
// read_failed; no_input gives 0.
number_read read_number(byte_source& input);

// The text of a number: at most 13 characters, not terminated.
class number_text {
 public:
  static constexpr std::size_t capacity = 16;

  void append(char c) { chars_[length_++] = c; }
  void append(std::string_view text) {
    for (char c : text) append(c);
  }
  // Only on a named text: a view of a temporary would dangle.
  [[nodiscard]] std::string_view view() const& { return {chars_, length_}; }
  [[nodiscard]] std::string_view view() const&& = delete;

 private:
  char chars_[capacity] = {};
  std::size_t length_ = 0;
};

// Renders `value` in general notation with six significant digits, as
// printf's "%g" does, with an exponent of at least three digits, or two when
// the environment variable PRINTF_EXPONENT_DIGITS begins with '0', '1' or
// '2'. Infinities render as "inf" and "-inf", a NaN as "nan".
number_text format_number(double value);

#endif
