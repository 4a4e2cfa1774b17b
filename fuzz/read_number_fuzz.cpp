// Feeds arbitrary bytes to read_number and renders what it yields, checking
// both against independent references: a plain reading of the grammar, the
// C library's correctly rounded strtod, and its printf's "%.6g".
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "double_bits.h"
#include "number_text.h"
#include "string_source.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  (void)std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The grammar read plainly over the whole text.
struct grammar_reading {
  bool only_space;
  std::size_t start;  // of the number, after the whitespace
  std::size_t end;    // one past the last byte that belongs to it
  bool complete;      // the accepted bytes form a whole number
};

std::size_t digits_from(std::string_view text, std::size_t i) {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

grammar_reading read_grammar(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i == text.size()) return {true, i, i, false};
  const std::size_t start = i;
  if (text[i] == '+' || text[i] == '-') ++i;
  const std::size_t integer_end = digits_from(text, i);
  std::size_t mantissa_digits = integer_end - i;
  i = integer_end;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_end = digits_from(text, i + 1);
    mantissa_digits += fraction_end - (i + 1);
    i = fraction_end;
  }
  bool complete = mantissa_digits > 0;
  if (complete && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_end = digits_from(text, i);
    complete = exponent_end > i;
    i = exponent_end;
  }
  return {false, start, i, complete};
}

// What read_number must yield for a whole number's text, by the C
// library's strtod in the "C" locale: glibc's own correctly rounded
// conversion, apart from the C++ library's from_chars that the program uses.
number_read expected_value(const std::string& number) {
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  check(end == number.c_str() + number.size(), "strtod used the whole number");
  if (std::isinf(value))
    return {std::copysign(1.7976931348623157e308, value),
            read_outcome::read_failed};
  return {value, read_outcome::read_ok};
}

// printf's "%.6g" with the exponent widened to the minimum width.
std::string reference_rendering(double value, int exponent_width) {
  if (std::isnan(value)) return "nan";
  char printed[64];
  (void)std::snprintf(printed, sizeof printed, "%.6g", value);
  std::string text = printed;
  const std::size_t mark = text.find('e');
  if (mark == std::string::npos) return text;
  std::string digits = text.substr(mark + 2);
  while (static_cast<int>(digits.size()) < exponent_width)
    digits.insert(0, "0");
  return text.substr(0, mark + 2) + digits;
}

void check_rendering(double value, int exponent_width) {
  const number_text rendered = format_number(value);
  const std::string_view text = rendered.view();
  check(text.size() <= 13, "at most 13 characters");
  check(text == reference_rendering(value, exponent_width),
        "rendering matches %g with the exponent width");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int exponent_width = size > 0 && (data[0] & 1) != 0 ? 2 : 3;
  if (exponent_width == 2)
    setenv("PRINTF_EXPONENT_DIGITS", "2", 1);
  else
    unsetenv("PRINTF_EXPONENT_DIGITS");

  string_source whole(text);
  const number_read result = read_number(whole);
  check(!whole.misused(), "no reads after the number ended");

  const grammar_reading grammar = read_grammar(text);
  check(whole.rest() == std::string_view(text).substr(grammar.end),
        "stops where the grammar ends");
  if (!grammar.complete) {
    check(result.outcome == (grammar.only_space ? read_outcome::no_input
                                                : read_outcome::read_failed),
          "no_input or read_failed");
    check(bits_of(result.value) == 0, "no number yields 0");
  } else {
    const number_read expected =
        expected_value(text.substr(grammar.start, grammar.end - grammar.start));
    check(result.outcome == expected.outcome, "outcome of a number");
    check(bits_of(result.value) == bits_of(expected.value),
          "correctly rounded value");
  }

  // The same text in small reads must read the same.
  const std::size_t read_size = size > 0 ? 1 + data[size - 1] % 16 : 1;
  string_source pieces(text, read_size);
  const number_read in_pieces = read_number(pieces);
  check(in_pieces.outcome == result.outcome, "same outcome in small reads");
  check(bits_of(in_pieces.value) == bits_of(result.value),
        "same value in small reads");
  check(pieces.rest() == whole.rest(), "same stop in small reads");

  check_rendering(result.value, exponent_width);
  check_rendering((result.value - 32.0) * 5.0 / 9.0, exponent_width);
  if (size >= sizeof(double)) {
    double raw = 0;
    std::memcpy(&raw, data, sizeof raw);
    check_rendering(raw, exponent_width);
  }
  return 0;
}
