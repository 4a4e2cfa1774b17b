#include "number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// The correctly rounded binary64 value of a decimal number depends only on
// its first 768 significant digits and on whether any later digit is
// non-zero, the sticky digit. Rounding changes only at the midpoints between
// neighbouring doubles, m x 2^-k with m odd and k at most 1075, and such a
// midpoint has exactly k digits after the point. In the lowest normal
// binade k = 1075 and the midpoints lie below 2^-1021 < 10^-307, so at least
// 307 of those digits are leading zeros: at most 1075 - 307 = 768 are
// significant. Each binade above has one digit fewer after the point and at
// most one leading zero fewer; subnormal midpoints have k = 1075 and more
// leading zeros. So a text that agrees with a midpoint through its first 768
// digits lies above it exactly when a later digit is not zero.
constexpr std::size_t kept_digit_capacity = 768;

// Exponents are counted up to this magnitude and no further, so that no
// input can make them wrap; every value this far out has long since
// overflowed or underflowed.
constexpr std::int64_t exponent_ceiling = 1'000'000'000'000'000;

// Aligned to the page, as a descriptor opened for direct I/O (O_DIRECT)
// needs of every read; but not under AddressSanitizer, which gives a global
// aligned further than its red zones none, and so would not see a read past
// the block's end.
#if defined(__SANITIZE_ADDRESS__)
#define NUMBER_TEXT_ADDRESS_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUMBER_TEXT_ADDRESS_SANITIZED
#endif
#endif
#ifdef NUMBER_TEXT_ADDRESS_SANITIZED
constexpr std::size_t read_block_alignment = alignof(std::max_align_t);
#else
constexpr std::size_t read_block_alignment = 4096;
#endif

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  return std::clamp(a + b, -exponent_ceiling, exponent_ceiling);
}

// The kinds of byte a long run is made of. Each is a range test: a byte
// belongs to the kind when its distance from the kind's first byte, taken
// modulo 256 so that bytes below it lie far above, is at most `width`.
template <char first, unsigned char last_distance>
struct byte_range {
  static constexpr unsigned char width = last_distance;
  static bool contains(char c) {
    return static_cast<unsigned char>(c - first) <= width;
  }
  template <typename bytes>
  static bytes distance(bytes b) {
    return b - first;
  }
};

using digit_bytes = byte_range<'0', 9>;
using zero_bytes = byte_range<'0', 0>;
using plain_space_bytes = byte_range<' ', 0>;

// The C locale's white space: '\t', '\n', '\v', '\f', '\r', and ' ',
// which lies outside their range and is given distance 0.
struct space_bytes {
  static constexpr unsigned char width = '\r' - '\t';
  static bool contains(char c) {
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= width;
  }
  template <typename bytes>
  static bytes distance(bytes b) {
    return (b - '\t') & ~static_cast<bytes>(b == ' ');
  }
};

#if defined(__GNUC__) && !defined(NUMBER_TEXT_PLAIN_SCAN)
// Sixteen bytes as one value: GCC and Clang compile what is done with it to
// SSE2 on x86-64 and to NEON on 64-bit ARM.
using byte_vector = unsigned char __attribute__((vector_size(16)));

// Eight vectors a step share the few instructions that check one.
constexpr std::size_t vectors_per_step = 8;
static_assert(vectors_per_step * sizeof(byte_vector) == widest_step);
constexpr std::ptrdiff_t step_size = widest_step;

template <typename vector>
bool any_byte_set(vector bytes) {
  std::array<std::uint64_t, 2> halves;
  std::memcpy(halves.data(), &bytes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Whether the step at `p` is all bytes of one kind: a SIMD range test of
// each byte and a max-reduction of the distances over the step, so that one
// comparison tells. When asked, the distances' bits are gathered too: they
// tell whether any byte was not the kind's first, for digits whether any was
// not '0'.
template <typename byte_kind, bool gather>
bool is_step_of(const char* p, byte_vector& gathered) {
  byte_vector largest{};
  for (std::size_t i = 0; i < vectors_per_step; ++i) {
    byte_vector bytes;
    std::memcpy(&bytes, p + i * sizeof bytes, sizeof bytes);
    const byte_vector distance = byte_kind::distance(bytes);
    largest = largest > distance ? largest : distance;
    if constexpr (gather) gathered |= distance;
  }
  return !any_byte_set(largest > byte_kind::width);
}

// Whether the run that goes on at `p` can fill a step: a run that has
// already ended needs no step to tell.
template <typename byte_kind>
bool run_goes_on(const char* p, const char* end) {
  return end - p >= step_size && byte_kind::contains(*p);
}

// Takes whole steps of bytes of one kind, up to the step that holds another.
template <typename byte_kind>
const char* skip_steps(const char* p, const char* end) {
  if (!run_goes_on<byte_kind>(p, end)) return p;
  byte_vector unused{};
  while (end - p >= step_size && is_step_of<byte_kind, false>(p, unused))
    p += step_size;
  return p;
}

// Takes dropped digits in whole steps. Until a digit other than '0' has
// shown, the steps also gather the sticky digit; after, only whether the
// bytes are digits still matters.
const char* skip_digit_steps(const char* p, const char* end,
                             bool& nonzero_seen) {
  if (!run_goes_on<digit_bytes>(p, end)) return p;
  byte_vector gathered{};
  while (!nonzero_seen && end - p >= step_size) {
    if (!is_step_of<digit_bytes, true>(p, gathered)) return p;
    nonzero_seen = any_byte_set(gathered);
    p += step_size;
  }
  return skip_steps<digit_bytes>(p, end);
}
#else
// Without vectors, the byte-at-a-time loops below do it all.
template <typename byte_kind>
const char* skip_steps(const char* p, const char* /*end*/) {
  return p;
}

const char* skip_digit_steps(const char* p, const char* /*end*/,
                             bool& /*nonzero_seen*/) {
  return p;
}
#endif

// Takes a run of bytes of one kind, many at a time while they last.
template <typename byte_kind>
const char* skip_run(const char* p, const char* end) {
  return std::find_if_not(skip_steps<byte_kind>(p, end), end,
                          byte_kind::contains);
}

// Padding is most often plain spaces, which a test of one byte takes as
// fast as digits; the test of all white space costs twice as much, so it
// takes over only at the first step that holds other white space.
const char* skip_space(const char* p, const char* end) {
  return skip_run<space_bytes>(skip_steps<plain_space_bytes>(p, end), end);
}

// Past the kept digits only whether one is non-zero matters, so a long run
// of them is taken many bytes at a time.
const char* skip_dropped_digits(const char* p, const char* end,
                                bool& nonzero_seen) {
  p = skip_digit_steps(p, end, nonzero_seen);
  bool nonzero = false;  // a local, so the loop need not store it each time
  for (; p != end && digit_bytes::contains(*p); ++p) nonzero |= *p != '0';
  nonzero_seen |= nonzero;
  return p;
}

// What a scan keeps of a number's text: all that rounding it needs.
// Its value is 0.<digits> x 10^(point_position +/- exponent).
struct scanned_number {
  bool negative = false;
  std::array<char, kept_digit_capacity> digits{};  // no leading zeros
  std::size_t digit_count = 0;
  bool dropped_nonzero = false;  // a digit past those kept was not '0'
  std::int64_t point_position = 0;
  bool exponent_negative = false;
  std::int64_t exponent = 0;  // magnitude as written, saturated
};

// Scans the text of one number from blocks of input as they arrive.
class number_scanner {
 public:
  // Takes what belongs to the number from [p, end) and returns where it
  // stopped: at end, or at the first byte that cannot continue the number.
  const char* scan(const char* p, const char* end);

  [[nodiscard]] bool finished() const { return state_ == state::finished; }
  [[nodiscard]] bool saw_only_space() const {
    return state_ == state::leading_space;
  }
  [[nodiscard]] bool is_complete_number() const {
    return saw_mantissa_digit_ && (!saw_exponent_mark_ || saw_exponent_digit_);
  }
  [[nodiscard]] const scanned_number& number() const { return number_; }

 private:
  enum class state {
    leading_space,
    integer_part,
    fraction_part,
    exponent_sign,
    exponent_digits,
    finished
  };

  const char* take_sign(const char* p);
  const char* take_mantissa_digits(const char* p, const char* end,
                                   bool in_fraction);
  const char* take_exponent_mark(const char* p);
  const char* take_exponent_digits(const char* p, const char* end);

  state state_ = state::leading_space;
  bool saw_mantissa_digit_ = false;
  bool saw_exponent_mark_ = false;
  bool saw_exponent_digit_ = false;
  scanned_number number_;
};

const char* number_scanner::scan(const char* p, const char* end) {
  while (p != end && state_ != state::finished) {
    // The loop ends before finished is switched on.
    switch (state_) {  // GCOVR_EXCL_BR_LINE
      case state::leading_space:
        p = skip_space(p, end);
        if (p != end) p = take_sign(p);
        break;
      case state::integer_part:
        p = take_mantissa_digits(p, end, false);
        if (p != end && *p == '.') {
          ++p;
          state_ = state::fraction_part;
        } else if (p != end) {
          p = take_exponent_mark(p);
        }
        break;
      case state::fraction_part:
        p = take_mantissa_digits(p, end, true);
        if (p != end) p = take_exponent_mark(p);
        break;
      case state::exponent_sign:
        if (*p == '+' || *p == '-') {
          number_.exponent_negative = *p == '-';
          ++p;
        }
        state_ = state::exponent_digits;
        break;
      case state::exponent_digits:
        p = take_exponent_digits(p, end);
        if (p != end) state_ = state::finished;
        break;
      case state::finished:  // GCOVR_EXCL_LINE
        break;               // GCOVR_EXCL_LINE
    }
  }
  return p;
}

const char* number_scanner::take_sign(const char* p) {
  state_ = state::integer_part;
  if (*p != '+' && *p != '-') return p;
  number_.negative = *p == '-';
  return p + 1;
}

const char* number_scanner::take_mantissa_digits(const char* p, const char* end,
                                                 bool in_fraction) {
  const char* const run_start = p;
  if (number_.digit_count == 0) {
    // Leading zeros take no room; after the point they move it.
    const char* const zeros_start = p;
    p = skip_run<zero_bytes>(p, end);
    if (in_fraction)
      number_.point_position =
          saturating_add(number_.point_position, zeros_start - p);
  }
  const char* const significant_start = p;
  while (p != end && number_.digit_count < kept_digit_capacity &&
         digit_bytes::contains(*p))
    number_.digits[number_.digit_count++] = *p++;
  p = skip_dropped_digits(p, end, number_.dropped_nonzero);
  if (!in_fraction)
    number_.point_position =
        saturating_add(number_.point_position, p - significant_start);
  saw_mantissa_digit_ |= p != run_start;
  return p;
}

const char* number_scanner::take_exponent_mark(const char* p) {
  if ((*p == 'e' || *p == 'E') && saw_mantissa_digit_) {
    saw_exponent_mark_ = true;
    state_ = state::exponent_sign;
    return p + 1;
  }
  state_ = state::finished;
  return p;
}

const char* number_scanner::take_exponent_digits(const char* p,
                                                 const char* end) {
  const char* const run_start = p;
  // Leading zeros leave the exponent as it is, and so does every digit once
  // it has saturated, so runs of either are taken many at a time.
  if (number_.exponent == 0) p = skip_run<zero_bytes>(p, end);
  for (; p != end && number_.exponent < exponent_ceiling &&
         digit_bytes::contains(*p);
       ++p)
    number_.exponent =
        std::min(number_.exponent * 10 + (*p - '0'), exponent_ceiling);
  p = skip_run<digit_bytes>(p, end);
  saw_exponent_digit_ |= p != run_start;
  return p;
}

// Rounds a scanned number to the nearest double, ties to even.
number_read round_to_double(const scanned_number& number) {
  const double sign = number.negative ? -1.0 : 1.0;
  if (number.digit_count == 0)
    return {std::copysign(0.0, sign), read_outcome::read_ok};

  const std::int64_t exponent =
      std::clamp(saturating_add(number.point_position, number.exponent_negative
                                                           ? -number.exponent
                                                           : number.exponent),
                 -conversion_exponent_limit, conversion_exponent_limit);

  // "0.<digits>[1]e<exponent>": a trailing '1' stands for the dropped digits
  // when one of them was not zero, which is all that rounding needs of them.
  std::array<char, 2 + kept_digit_capacity + 1 + 1 + 8> text;
  char* out = std::copy_n("0.", 2, text.data());
  out = std::copy_n(number.digits.data(), number.digit_count, out);
  if (number.dropped_nonzero) *out++ = '1';
  *out++ = 'e';
  out = std::to_chars(out, text.data() + text.size(), exponent).ptr;

  double magnitude = 0.0;
  const auto conversion = std::from_chars(text.data(), out, magnitude);
  if (conversion.ec == std::errc::result_out_of_range) {
    if (exponent > 0)
      return {std::copysign(std::numeric_limits<double>::max(), sign),
              read_outcome::read_failed};
    return {std::copysign(0.0, sign), read_outcome::read_ok};
  }
  return {std::copysign(magnitude, sign), read_outcome::read_ok};
}

// A positive finite value rounded to six significant digits:
// digits[0].digits[1..5] x 10^exponent.
struct six_digits {
  std::array<char, 6> digits;
  std::size_t significant_count;  // up to the last non-zero digit, at least 1
  int exponent;
};

six_digits round_to_six_digits(double magnitude) {
  // std::to_chars rounds from the exact binary value, ties to even, and
  // writes "d.ddddde+x..." with an exponent of two or three digits.
  std::array<char, 32> scientific;
  const char* const end =
      std::to_chars(scientific.data(), scientific.data() + scientific.size(),
                    magnitude, std::chars_format::scientific, 5)
          .ptr;
  six_digits rounded{};
  rounded.digits[0] = scientific[0];
  std::copy_n(scientific.data() + 2, 5, rounded.digits.data() + 1);
  const char* const exponent_start =
      scientific.data() + (scientific[8] == '-' ? 8 : 9);
  std::from_chars(exponent_start, end, rounded.exponent);

  rounded.significant_count = rounded.digits.size();
  while (rounded.significant_count > 1 &&
         rounded.digits[rounded.significant_count - 1] == '0')
    --rounded.significant_count;
  return rounded;
}

std::string_view digit_range(const six_digits& rounded, std::size_t first,
                             std::size_t last) {
  return {rounded.digits.data() + first, last - first};
}

void append_fixed(number_text& text, const six_digits& rounded) {
  if (rounded.exponent < 0) {
    text.append("0.");
    for (int zero = -1; zero > rounded.exponent; --zero) text.append('0');
    text.append(digit_range(rounded, 0, rounded.significant_count));
    return;
  }
  const auto integer_count = static_cast<std::size_t>(rounded.exponent) + 1;
  text.append(digit_range(rounded, 0, integer_count));
  if (rounded.significant_count > integer_count) {
    text.append('.');
    text.append(digit_range(rounded, integer_count, rounded.significant_count));
  }
}

// Windows would convert a narrow environment to its code page with best
// fit, which turns a fullwidth '２' or a '₂' into '2'; the wide one holds
// the characters as set.
#ifdef _WIN32
using setting_char = wchar_t;
const setting_char* exponent_digits_setting() {
  return _wgetenv(L"PRINTF_EXPONENT_DIGITS");
}
#else
using setting_char = char;
const setting_char* exponent_digits_setting() {
  return std::getenv("PRINTF_EXPONENT_DIGITS");
}
#endif

int minimum_exponent_width() {
  const setting_char* const setting = exponent_digits_setting();
  const bool two_digits =
      setting != nullptr && setting[0] >= '0' && setting[0] <= '2';
  return two_digits ? 2 : 3;
}

void append_exponent(number_text& text, int exponent) {
  text.append('e');
  text.append(exponent < 0 ? '-' : '+');
  std::array<char, 8> digits;
  const char* const end =
      std::to_chars(digits.data(), digits.data() + digits.size(),
                    std::abs(exponent))
          .ptr;
  const auto digit_count = end - digits.data();
  for (auto pad = minimum_exponent_width() - digit_count; pad > 0; --pad)
    text.append('0');
  text.append({digits.data(), static_cast<std::size_t>(digit_count)});
}

void append_scientific(number_text& text, const six_digits& rounded) {
  text.append(rounded.digits[0]);
  if (rounded.significant_count > 1) {
    text.append('.');
    text.append(digit_range(rounded, 1, rounded.significant_count));
  }
  append_exponent(text, rounded.exponent);
}

}  // namespace

number_read read_number(byte_source& input) {
  number_scanner scanner;
  // Static, not on the stack, which may be far smaller than a block; the
  // program reads one number, on one thread.
  alignas(read_block_alignment) static std::array<char, read_block_size> block;
  while (!scanner.finished()) {
    const std::size_t length = input.read_into(block.data(), block.size());
    if (length == 0) break;
    const char* const block_end = block.data() + length;
    const char* const stop = scanner.scan(block.data(), block_end);
    if (stop != block_end)
      input.unread(static_cast<std::size_t>(block_end - stop));
  }
  if (scanner.saw_only_space()) return {0.0, read_outcome::no_input};
  if (!scanner.is_complete_number()) return {0.0, read_outcome::read_failed};
  return round_to_double(scanner.number());
}

number_text format_number(double value) {
  number_text text;
  if (std::isnan(value)) {
    text.append("nan");
    return text;
  }
  if (std::signbit(value)) text.append('-');
  const double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) {
    text.append("inf");
    return text;
  }
  const six_digits rounded = round_to_six_digits(magnitude);
  if (rounded.exponent >= -4 && rounded.exponent <= 5)
    append_fixed(text, rounded);
  else
    append_scientific(text, rounded);
  return text;
}
