#include "number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "double_bits.h"
#include "exact_midpoint.h"
#include "promised_sizes.h"
#include "string_source.h"

namespace {

constexpr double largest = std::numeric_limits<double>::max();
constexpr double infinity = std::numeric_limits<double>::infinity();

const char* outcome_name(read_outcome outcome) {
  switch (outcome) {
    case read_outcome::read_ok:
      return "read_ok";
    case read_outcome::read_failed:
      return "read_failed";
    case read_outcome::no_input:
      return "no_input";
  }
  return "?";
}

struct read_case {
  std::string input;
  double value;
  read_outcome outcome;
  std::string rest;  // what is left for the next reader of the input
};

// The text in quotes, with bytes that do not print as \xNN, so that test
// names and messages stay on one line.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c >= ' ' && c <= '~') {
      out += c;
      continue;
    }
    constexpr std::string_view hex_digits = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += hex_digits[byte >> 4U];
    out += hex_digits[byte & 0xFU];
  }
  return out + '"';
}

std::ostream& operator<<(std::ostream& out, const read_case& c) {
  return out << quoted(c.input.substr(0, 60)) << " (" << c.input.size()
             << " bytes)";
}

// Reads the case's input served in reads of each of these sizes, so that
// every case also crosses block boundaries at every position.
constexpr std::size_t read_sizes[] = {
    1, 2, 3, 7, 64, std::numeric_limits<std::size_t>::max()};

void expect_read_in_reads_of(const read_case& c, std::size_t read_size) {
  string_source input(c.input, read_size);
  const number_read result = read_number(input);
  EXPECT_EQ(bits_of(result.value), bits_of(c.value))
      << "value " << result.value << ", expected " << c.value;
  EXPECT_STREQ(outcome_name(result.outcome), outcome_name(c.outcome));
  EXPECT_EQ(input.rest(), c.rest);
  EXPECT_FALSE(input.misused()) << "asked for input after the number ended";
}

void expect_read(const read_case& c) {
  for (std::size_t read_size : read_sizes) {
    SCOPED_TRACE("reads of at most " + std::to_string(read_size) + " bytes");
    expect_read_in_reads_of(c, read_size);
  }
}

class read_number_test : public testing::TestWithParam<read_case> {};

TEST_P(read_number_test, yields_value_outcome_and_leaves_the_rest) {
  expect_read(GetParam());
}

using o = read_outcome;

// Each table is made before the tests run, and handed to GoogleTest
// through ValuesIn: given the rows themselves, its macro would put them
// into two functions of its own, which the compiler and clang-tidy's static
// analyzer would each go through.
const std::vector<read_number_test::ParamType> numbers_rows{
    read_case{"   \t\n212", 212, o::read_ok, ""},
    read_case{"\v\f\r212", 212, o::read_ok, ""},
    read_case{"100\n", 100, o::read_ok, "\n"},
    read_case{"+5", 5, o::read_ok, ""},
    read_case{"5.", 5, o::read_ok, ""},
    read_case{".5", 0.5, o::read_ok, ""},
    read_case{"1.e2", 100, o::read_ok, ""},
    read_case{"1e+2", 100, o::read_ok, ""},
    read_case{"1E2", 100, o::read_ok, ""},
    read_case{".5e1", 5, o::read_ok, ""},
    read_case{"-0", -0.0, o::read_ok, ""},
    read_case{"-98.6", -98.6, o::read_ok, ""},
    read_case{"00012.500e-0001", 1.25, o::read_ok, ""},
    read_case{"0.1", 0.1, o::read_ok, ""},
    read_case{"1.5.7", 1.5, o::read_ok, ".7"},
    read_case{"1,5", 1, o::read_ok, ",5"},
    read_case{"0x1A", 0, o::read_ok, "x1A"},
    read_case{"50 degrees", 50, o::read_ok, " degrees"},
    read_case{"212 32", 212, o::read_ok, " 32"},
    read_case{"1e5e5", 1e5, o::read_ok, "e5"},
    read_case{"1e5.5", 1e5, o::read_ok, ".5"},
    read_case{"7\r\n", 7, o::read_ok, "\r\n"},
    read_case{std::string("1\0"
                          "5",
                          3),
              1, o::read_ok,
              std::string("\0"
                          "5",
                          2)},
    read_case{"3\xC2\xB0"
              "F",
              3, o::read_ok,
              "\xC2\xB0"
              "F"}};
INSTANTIATE_TEST_SUITE_P(numbers, read_number_test,
                         testing::ValuesIn(numbers_rows));

const std::vector<read_number_test::ParamType> not_numbers_rows{
    read_case{"12e", 0, o::read_failed, ""},
    read_case{"1e 5", 0, o::read_failed, " 5"},
    read_case{"1e,5", 0, o::read_failed, ",5"},
    // Just outside the whitespace: backspace, shift out.
    read_case{"\b212", 0, o::read_failed, "\b212"},
    read_case{"\x0E"
              "212",
              0, o::read_failed,
              "\x0E"
              "212"},
    read_case{"12e+", 0, o::read_failed, ""},
    read_case{"12e+x", 0, o::read_failed, "x"},
    read_case{"1ex", 0, o::read_failed, "x"},
    read_case{"1e+-5", 0, o::read_failed, "-5"},
    read_case{".", 0, o::read_failed, ""},
    read_case{"-", 0, o::read_failed, ""},
    read_case{"+.", 0, o::read_failed, ""},
    read_case{"- 5", 0, o::read_failed, " 5"},
    read_case{"+-5", 0, o::read_failed, "-5"},
    read_case{".e5", 0, o::read_failed, "e5"},
    read_case{"e5", 0, o::read_failed, "e5"},
    read_case{"abc", 0, o::read_failed, "abc"},
    read_case{"  abc", 0, o::read_failed, "abc"},
    read_case{"inf", 0, o::read_failed, "inf"},
    read_case{"nan", 0, o::read_failed, "nan"},
    read_case{"\xEF\xBB\xBF"
              "5",
              0, o::read_failed,
              "\xEF\xBB\xBF"
              "5"},
    read_case{std::string("\0"
                          "5",
                          2),
              0, o::read_failed,
              std::string("\0"
                          "5",
                          2)}};
INSTANTIATE_TEST_SUITE_P(not_numbers, read_number_test,
                         testing::ValuesIn(not_numbers_rows));

const std::vector<read_number_test::ParamType> no_input_rows{
    read_case{"", 0, o::no_input, ""},
    read_case{" \t\n\v\f\r", 0, o::no_input, ""}};
INSTANTIATE_TEST_SUITE_P(no_input, read_number_test,
                         testing::ValuesIn(no_input_rows));

const std::vector<read_number_test::ParamType> range_edges_rows{
    read_case{"1e400", largest, o::read_failed, ""},
    read_case{"-1e400", -largest, o::read_failed, ""},
    read_case{"1e-400", 0, o::read_ok, ""},
    read_case{"-1e-400", -0.0, o::read_ok, ""},
    read_case{"1.7976931348623157e308", largest, o::read_ok, ""},
    // Just below and just above the midpoint between the largest double
    // and 2^1024.
    read_case{"1.7976931348623158e308", largest, o::read_ok, ""},
    read_case{"1.7976931348623159e308", largest, o::read_failed, ""},
    read_case{"4.9406564584124654e-324", 4.9406564584124654e-324, o::read_ok,
              ""},
    // Just above and just below half the smallest subnormal.
    read_case{"2.4703282292062328e-324", 4.9406564584124654e-324, o::read_ok,
              ""},
    read_case{"2.4703282292062327e-324", 0, o::read_ok, ""},
    read_case{"2.2250738585072011e-308", 2.2250738585072011e-308, o::read_ok,
              ""},
    read_case{"0e999999999999999999999", 0, o::read_ok, ""}};
INSTANTIATE_TEST_SUITE_P(range_edges, read_number_test,
                         testing::ValuesIn(range_edges_rows));

const std::vector<read_number_test::ParamType> saturating_exponents_rows{
    // Wrapped at 2^64 these exponents would be 1 and 5.
    read_case{"1e18446744073709551617", largest, o::read_failed, ""},
    read_case{"100000e-18446744073709551611", 0, o::read_ok, ""},
    read_case{"1e" + std::string(999, '0') + "5", 1e5, o::read_ok, ""},
    read_case{"1e" + std::string(1000, '9'), largest, o::read_failed, ""},
    read_case{"1e-" + std::string(1000, '9'), 0, o::read_ok, ""},
    read_case{"0." + std::string(1000, '0') + "1e" + std::string(1000, '9'),
              largest, o::read_failed, ""}};
INSTANTIATE_TEST_SUITE_P(saturating_exponents, read_number_test,
                         testing::ValuesIn(saturating_exponents_rows));

// 2^53 + 1 lies exactly halfway between two doubles: it rounds to even,
// unless some digit far beyond it, past all that are kept, is not zero.
const std::string halfway = "9007199254740993";

std::string zeros(std::size_t count) {
  std::string text(count, '0');
  return text;
}

const std::vector<read_number_test::ParamType> long_texts_rows{
    read_case{halfway, 9007199254740992.0, o::read_ok, ""},
    read_case{"0." + std::string(100'000, '0') + "212e100003 rest", 212,
              o::read_ok, " rest"},
    read_case{std::string(100'000, '0') + "212", 212, o::read_ok, ""},
    read_case{"-" + std::string(1'000, '1') + "e-1000", -0.1111111111111111,
              o::read_ok, ""},
    read_case{std::string(400, '9'), largest, o::read_failed, ""}};
INSTANTIATE_TEST_SUITE_P(long_texts, read_number_test,
                         testing::ValuesIn(long_texts_rows));

// Texts of ten million zeros and more, far past a block of input, the
// digits that rounding can need and the largest exponent handed to the
// conversion. Each is built when its test runs, not when the tests are
// listed, so that listing them, or running any other test, costs none of
// it. Under an emulator, where ten million bytes read in each read size
// take most of the unit tests' time, HUGE_TEXT_ZEROS sets a shorter run,
// still past two blocks and that exponent.
std::size_t huge_text_zeros() {
  const char* setting = std::getenv("HUGE_TEXT_ZEROS");
  return setting != nullptr ? std::strtoull(setting, nullptr, 10) : 10'000'000;
}

struct huge_text_case {
  const char* shape;  // N is the number of zeros
  std::string (*text)(std::size_t zero_count);
  double value;
};

std::ostream& operator<<(std::ostream& out, const huge_text_case& c) {
  return out << c.shape;
}

class huge_text_test : public testing::TestWithParam<huge_text_case> {};

TEST_P(huge_text_test, yields_the_value_its_far_digits_decide) {
  const std::size_t zero_count = huge_text_zeros();
  ASSERT_GT(zero_count, 2 * promised::read_block_size);
  ASSERT_GT(zero_count,
            static_cast<std::size_t>(promised::conversion_exponent_limit));
  SCOPED_TRACE(std::to_string(zero_count) + " zeros");
  expect_read({GetParam().text(zero_count), GetParam().value, o::read_ok, ""});
}

const std::vector<huge_text_test::ParamType> ten_million_digits_rows{
    huge_text_case{"2^53 + 1, N zeros, 1e-(N + 1)",
                   [](std::size_t n) {
                     return halfway + zeros(n) + "1e-" + std::to_string(n + 1);
                   },
                   9007199254740994.0},
    huge_text_case{"2^53 + 1, a point, N zeros, 1",
                   [](std::size_t n) { return halfway + "." + zeros(n) + "1"; },
                   9007199254740994.0},
    huge_text_case{"2^53 + 1, N + 1 zeros, e-(N + 1)",
                   [](std::size_t n) {
                     return halfway + zeros(n + 1) + "e-" +
                            std::to_string(n + 1);
                   },
                   9007199254740992.0}};
INSTANTIATE_TEST_SUITE_P(ten_million_digits, huge_text_test,
                         testing::ValuesIn(ten_million_digits_rows));

// The decimal texts that decide a rounding with the most digits are the
// exact midpoints between neighbouring doubles near the smallest normal
// double: 767 and 768 significant digits. Each is read exactly (a tie, to
// the even neighbour), nudged above by a digit far past the kept ones, and
// nudged below by its last digit less one followed by nines; digits past
// the kept ones then count only through whether one is non-zero, wherever
// it lies, and a byte that ends the number ends it wherever it lies.
class midpoint_test : public testing::TestWithParam<std::uint64_t> {};

std::string without_point(const std::string& text) {
  std::string digits = text;
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  return digits.substr(digits.find_first_not_of('0'));
}

TEST(exact_midpoint, is_exact) {
  EXPECT_EQ(exact::midpoint_above(1.0),
            "1.00000000000000011102230246251565404236316680908203125");
  // 2^-1075, halfway between zero and the smallest subnormal.
  EXPECT_EQ(
      exact::midpoint_above(0.0),
      "0." + zeros(323) +
          "2470328229206232720882843964341106861825299013071623822127928412"
          "5033775363510437593264991818081799618989828234772285886546332835"
          "5177969898199387398005390939063150356595155702263922908583924491"
          "0518443593180284993653615250031937045767824921936562366986365848"
          "0757001585769269903706311928279558551332927834338409351978015531"
          "2465972635795746227664652728272200563740064854999770965994704540"
          "2082816622623785739345073633900796776193057750674017632467360096"
          "8951340535537458516661134223766678604162159680461914467291840300"
          "5300575308490487653917113865916462395249126236538818796362393732"
          "8042389101867234849766823508986338858792562830275599565752445550"
          "7255189313690836254779186948667994968324049705821028513185451396"
          "213837722826145437693412532098591327667236328125");
  EXPECT_EQ(
      without_point(exact::midpoint_above(std::numeric_limits<double>::min()))
          .size(),
      768U);
}

TEST_P(midpoint_test, rounds_to_even_unless_a_dropped_digit_says_otherwise) {
  double lower = 0;
  const std::uint64_t lower_bits = GetParam();
  std::memcpy(&lower, &lower_bits, sizeof lower);
  const double upper = std::nextafter(lower, infinity);
  const double even = lower_bits % 2 == 0 ? lower : upper;
  const std::string tie = exact::midpoint_above(lower);
  ASSERT_GE(without_point(tie).size(), 767U);

  std::string below = tie.substr(0, tie.size() - 1);
  below += static_cast<char>(tie.back() - 1);
  expect_read({tie, even, o::read_ok, ""});
  expect_read({tie + zeros(500), even, o::read_ok, ""});
  expect_read({tie + zeros(2000) + "1", upper, o::read_ok, ""});
  expect_read({below + std::string(2000, '9'), lower, o::read_ok, ""});
  for (std::size_t offset = 0; offset < promised::widest_step + 8; ++offset) {
    SCOPED_TRACE(std::to_string(offset) + " zeros after the tie");
    const std::string padded = tie + zeros(offset);
    const std::string nudged = padded + "1";
    expect_read({nudged + zeros(1000), upper, o::read_ok, ""});
    for (const char* stop : {":", "/"}) {
      const std::string rest = stop + zeros(7) + "123456789";
      expect_read({padded + rest, even, o::read_ok, rest});
      expect_read({nudged + rest, upper, o::read_ok, rest});
    }
  }
}

// Either side of the smallest normal double, in both parities, and at the
// top of its binade.
std::string bits_name(const testing::TestParamInfo<std::uint64_t>& info) {
  std::string name(24, '\0');
  name.resize(static_cast<std::size_t>(
      std::snprintf(name.data(), name.size(), "above_%016llX",
                    static_cast<unsigned long long>(info.param))));
  return name;
}

const std::vector<midpoint_test::ParamType> near_the_smallest_normal_rows{
    0x000FFFFFFFFFFFFE, 0x000FFFFFFFFFFFFF, 0x0010000000000000,
    0x0010000000000001, 0x001FFFFFFFFFFFFE, 0x001FFFFFFFFFFFFF};
INSTANTIATE_TEST_SUITE_P(near_the_smallest_normal, midpoint_test,
                         testing::ValuesIn(near_the_smallest_normal_rows),
                         bits_name);

// Past the kept digits the text is taken many bytes at a time: a non-zero
// digit, and the byte that stops the number, must count at every position
// within such a step, whatever the stopping byte is.
class dropped_digit_steps_test : public testing::TestWithParam<char> {};

TEST_P(dropped_digit_steps_test, see_each_digit_and_the_stop) {
  const std::string tail = std::string(1, GetParam()) + "e9 rest";
  const std::string one_then_tail = "1" + tail;
  const std::string zero_then_tail = "0" + tail;
  for (std::size_t offset = 0; offset < promised::widest_step + 8; ++offset) {
    SCOPED_TRACE(std::to_string(offset) + " more zeros");
    const std::string head = halfway + "." + zeros(800 + offset);
    expect_read({head + one_then_tail, 9007199254740994.0, o::read_ok, tail});
    expect_read({head + zero_then_tail, 9007199254740992.0, o::read_ok, tail});
    // Steps of digits after the non-zero one, then the stop.
    const std::string one_then_steps =
        "1" + zeros(2 * promised::widest_step) + tail;
    expect_read({head + one_then_steps, 9007199254740994.0, o::read_ok, tail});
  }
}

// Nor is a long run of such bytes taken for digits, however many steps it
// would fill.
TEST_P(dropped_digit_steps_test, stop_at_a_long_run_of_the_stop_byte) {
  const std::string run(2 * promised::widest_step + 7, GetParam());
  for (std::size_t offset = 0; offset < promised::widest_step + 8; ++offset) {
    SCOPED_TRACE(std::to_string(offset) + " more zeros");
    const std::string head = halfway + "." + zeros(800 + offset);
    const std::string one_then_run = "1" + run;
    const std::string zero_then_run = "0" + run;
    expect_read({head + one_then_run, 9007199254740994.0, o::read_ok, run});
    expect_read({head + zero_then_run, 9007199254740992.0, o::read_ok, run});
  }
}

const std::vector<dropped_digit_steps_test::ParamType> stop_bytes_rows{
    '/', ':', ' ', '\0', '\x80', '\xBA', '\xC6', '\xD5', '\xFF'};
INSTANTIATE_TEST_SUITE_P(stop_bytes, dropped_digit_steps_test,
                         testing::ValuesIn(stop_bytes_rows));

// The block tests below place runs against the end of the reader's block.
TEST(dropped_digits_across_blocks, are_read_in_blocks_of_the_size_tested) {
  string_source input(zeros(3 * promised::read_block_size));
  read_number(input);
  EXPECT_EQ(input.largest_request(), promised::read_block_size);
}

// A block of input whose last bytes are a whole step of dropped digits,
// in every place a step can lie: the step ends where the block does, and
// nothing past it is looked at (which AddressSanitizer would see).
TEST(dropped_digits_across_blocks, end_with_a_whole_step) {
  for (std::size_t indent = 0; indent < promised::widest_step; ++indent) {
    SCOPED_TRACE(std::to_string(indent) + " spaces");
    const std::string head = std::string(indent, ' ') + halfway + ".";
    const std::string text =
        head + zeros(promised::read_block_size - head.size()) + "1";
    string_source input(text);
    EXPECT_EQ(bits_of(read_number(input).value), bits_of(9007199254740994.0));
  }
  // The next block begins with steps of a byte that is no digit.
  const std::string head = halfway + ".";
  const std::string lead =
      head + zeros(promised::read_block_size - head.size());
  for (const char stop : {':', '/', '\0', '\xD5', '\xFF'}) {
    SCOPED_TRACE("a run of byte " + std::to_string(stop & 0xFF));
    const std::string run(2 * promised::widest_step + 7, stop);
    expect_read({lead + run, 9007199254740992.0, o::read_ok, run});
  }
}

// The dropped digits go on from one block of input into the next:
// the digit that decides the rounding, and the byte that stops the number,
// count wherever the block ends, at any place of a step, however the steps
// lie against the block.
TEST(dropped_digits_across_blocks, decide_the_rounding) {
  for (const std::size_t indent : {0, 1, 77}) {
    const std::string head = std::string(indent, ' ') + halfway + ".";
    for (const int shift :
         {-130, -129, -128, -127, -2, -1, 0, 1, 2, 127, 128, 129, 130}) {
      SCOPED_TRACE(std::to_string(indent) + " spaces, deciding digit at " +
                   std::to_string(shift) + " from the block's end");
      const std::string lead =
          head + zeros(promised::read_block_size +
                       static_cast<std::size_t>(shift) - head.size());
      expect_read({lead + "1", 9007199254740994.0, o::read_ok, ""});
      expect_read({lead + "1 rest", 9007199254740994.0, o::read_ok, " rest"});
      expect_read({lead + "0:", 9007199254740992.0, o::read_ok, ":"});
    }
  }
}

// Long runs of one kind of byte are taken many bytes at a time too:
// leading white space, leading zeros before and after the point, leading
// zeros of the exponent, and exponent digits once the exponent has
// saturated. A run is `before`, then `run` repeated to the run's length,
// then `after`; its length puts the byte that ends it at every place of a
// step and past it, and in the block tests at every place around the end of
// a block.
struct run_case {
  std::string before;
  std::string run;
  std::string after;  // begins with the byte that ends the run
  // The value's decimal text with an empty run; with run_moves_point, the
  // text has no exponent and each byte of the run divides it by ten.
  std::string value;
  bool run_moves_point;
  read_outcome outcome;
  std::string rest;
};

std::ostream& operator<<(std::ostream& out, const run_case& c) {
  return out << quoted(c.before) << " then a run of " << quoted(c.run)
             << " then " << quoted(c.after.substr(0, 20));
}

std::string repeated(const std::string& pattern, std::size_t length) {
  std::string text = pattern;
  while (text.size() < length) text += text;
  text.resize(length);
  return text;
}

// The case with a run of `length` bytes; its value comes from the C
// library's strtod, which rounds correctly.
read_case with_run(const run_case& c, std::size_t length) {
  std::string value_text = c.value;
  if (c.run_moves_point) value_text += "e-" + std::to_string(length);
  return {c.before + repeated(c.run, length) + c.after,
          std::strtod(value_text.c_str(), nullptr), c.outcome, c.rest};
}

class long_run_test : public testing::TestWithParam<run_case> {};

TEST_P(long_run_test, ends_where_the_run_does_at_every_place_of_a_step) {
  for (std::size_t length = 0; length < 2 * promised::widest_step + 8;
       ++length) {
    SCOPED_TRACE("a run of " + std::to_string(length) + " bytes");
    expect_read(with_run(GetParam(), length));
  }
}

TEST_P(long_run_test, ends_where_the_run_does_around_a_block_end) {
  const run_case& c = GetParam();
  for (std::size_t end = promised::read_block_size - promised::widest_step - 2;
       end <= promised::read_block_size + promised::widest_step + 2; ++end) {
    SCOPED_TRACE("the run ends at " + std::to_string(end));
    // Whole blocks only: smaller reads would not end where a block does.
    expect_read_in_reads_of(with_run(c, end - c.before.size()),
                            std::numeric_limits<std::size_t>::max());
  }
}

// Bytes just outside a kind, after a run and followed by a step of the
// kind's bytes: each ends the run.
std::string outside_then(char outside, const std::string& run_bytes) {
  return outside + repeated(run_bytes, promised::widest_step);
}

const std::string spaces = "\t\r \n\v\f";
const std::string exponent_saturated = "1234567890123456";

const std::vector<long_run_test::ParamType> leading_space_rows{
    run_case{"", " ", "212", "212", false, o::read_ok, ""},
    run_case{"", spaces, "-5 rest", "-5", false, o::read_ok, " rest"},
    run_case{"", spaces, "", "0", false, o::no_input, ""}};
INSTANTIATE_TEST_SUITE_P(leading_space, long_run_test,
                         testing::ValuesIn(leading_space_rows));

// Bytes just outside white space end a run of it, whether the step around
// them holds the white space of the range or the space that lies outside it.
std::vector<run_case> space_then_outside() {
  std::vector<run_case> cases;
  for (const std::string& run : {std::string(" "), std::string("\t\n\v\f\r")})
    for (const char outside : {'\b', '\x0E', '\x1F', '!', '\x89', '\xA0'})
      cases.push_back({"", run, outside_then(outside, run), "0", false,
                       o::read_failed, outside_then(outside, run)});
  return cases;
}

const std::vector<long_run_test::ParamType> outside_space_table =
    space_then_outside();
INSTANTIATE_TEST_SUITE_P(outside_space, long_run_test,
                         testing::ValuesIn(outside_space_table));

const std::vector<long_run_test::ParamType> leading_zeros_rows{
    run_case{"", "0", "212", "212", false, o::read_ok, ""},
    run_case{"-", "0", ".5e1 rest", "-5", false, o::read_ok, " rest"},
    run_case{"0", "0", "", "0", false, o::read_ok, ""},
    run_case{"", "0", outside_then('1', "0"), "1e128", false, o::read_ok, ""},
    run_case{"0", "0", outside_then('/', "0"), "0", false, o::read_ok,
             outside_then('/', "0")},
    run_case{"0", "0", outside_then('\xB0', "0"), "0", false, o::read_ok,
             outside_then('\xB0', "0")}};
INSTANTIATE_TEST_SUITE_P(leading_zeros, long_run_test,
                         testing::ValuesIn(leading_zeros_rows));

const std::vector<long_run_test::ParamType> zeros_after_the_point_rows{
    run_case{"0.", "0", "5", "0.5", true, o::read_ok, ""},
    run_case{"-.", "0", "25e2 rest", "-25", true, o::read_ok, " rest"},
    run_case{"000.", "0", "", "0", false, o::read_ok, ""},
    run_case{" .", "0", outside_then('1', "0"), "0.1", true, o::read_ok, ""},
    run_case{"0.", "0", outside_then('/', "0"), "0", false, o::read_ok,
             outside_then('/', "0")}};
INSTANTIATE_TEST_SUITE_P(zeros_after_the_point, long_run_test,
                         testing::ValuesIn(zeros_after_the_point_rows));

const std::vector<long_run_test::ParamType> exponent_zeros_rows{
    run_case{"1e", "0", "308", "1e308", false, o::read_ok, ""},
    run_case{"-2.5E-", "0", "3 rest", "-2.5e-3", false, o::read_ok, " rest"},
    run_case{"1e+0", "0", "", "1", false, o::read_ok, ""},
    run_case{"1e-", "0", "100", "1e-100", false, o::read_ok, ""},
    run_case{"1e0", "0", outside_then('/', "0"), "1", false, o::read_ok,
             outside_then('/', "0")},
    run_case{"1e0", "0", outside_then('\xB0', "0"), "1", false, o::read_ok,
             outside_then('\xB0', "0")}};
INSTANTIATE_TEST_SUITE_P(exponent_zeros, long_run_test,
                         testing::ValuesIn(exponent_zeros_rows));

const std::vector<long_run_test::ParamType> saturated_exponents_rows{
    run_case{"1e-" + exponent_saturated, "9", "x", "0", false, o::read_ok, "x"},
    run_case{"-1E+999999999999999", "0", ":", "-1.7976931348623157e308", false,
             o::read_failed, ":"},
    run_case{"1e" + exponent_saturated, "0123456789", "",
             "1.7976931348623157e308", false, o::read_failed, ""},
    run_case{"1e-" + exponent_saturated, "7", outside_then('/', "7"), "0",
             false, o::read_ok, outside_then('/', "7")},
    run_case{"1e-" + exponent_saturated, "7", outside_then(':', "7"), "0",
             false, o::read_ok, outside_then(':', "7")}};
INSTANTIATE_TEST_SUITE_P(saturated_exponents, long_run_test,
                         testing::ValuesIn(saturated_exponents_rows));

// Every byte that is not of a run's kind ends the run, wherever in a step
// of the run it lies: the reader gives what it gives for the text served a
// byte a read, which no step can take.
struct run_kind {
  std::string name;
  std::string before;
  std::string run;  // bytes of the kind, repeated to the run's length
  bool (*of_kind)(unsigned char);
};

std::ostream& operator<<(std::ostream& out, const run_kind& kind) {
  return out << kind.name;
}

bool is_white_space(unsigned char b) {
  return b == ' ' || (b >= '\t' && b <= '\r');
}
bool is_plain_space(unsigned char b) { return b == ' '; }
bool is_zero(unsigned char b) { return b == '0'; }
bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

class outside_byte_test : public testing::TestWithParam<run_kind> {};

TEST_P(outside_byte_test, ends_the_run_anywhere_in_a_step) {
  const run_kind& kind = GetParam();
  for (int byte = 0; byte < 256; ++byte) {
    if (kind.of_kind(static_cast<unsigned char>(byte))) continue;
    const std::string after =
        static_cast<char>(byte) + repeated(kind.run, promised::widest_step);
    for (const std::size_t length :
         {std::size_t{1}, promised::widest_step / 2, promised::widest_step - 1,
          promised::widest_step + 77}) {
      SCOPED_TRACE("byte " + std::to_string(byte) + " after " +
                   std::to_string(length) + " bytes of the run");
      const std::string text = kind.before + repeated(kind.run, length) + after;
      string_source bytewise(text, 1);
      const number_read expected = read_number(bytewise);
      expect_read_in_reads_of({text, expected.value, expected.outcome,
                               std::string(bytewise.rest())},
                              std::numeric_limits<std::size_t>::max());
    }
  }
}

const std::vector<outside_byte_test::ParamType> runs_rows{
    run_kind{"white_space", "", "\t\n\v\f\r ", is_white_space},
    run_kind{"plain_spaces", "", " ", is_plain_space},
    run_kind{"leading_zeros", "0", "0", is_zero},
    run_kind{"zeros_after_the_point", "0.", "0", is_zero},
    run_kind{"exponent_zeros", "1e0", "0", is_zero},
    run_kind{"dropped_digits", "0.1" + std::string(800, '7'), "0123456789",
             is_digit},
    run_kind{"saturated_exponent_digits", "1e-" + exponent_saturated,
             "0123456789", is_digit}};
INSTANTIATE_TEST_SUITE_P(runs, outside_byte_test, testing::ValuesIn(runs_rows),
                         [](const testing::TestParamInfo<run_kind>& info) {
                           return info.param.name;
                         });

// A read that ends inside a run, after a longer one: the block beyond the
// read's end still holds the longer read's bytes, which are no part of the
// run. Each case is the text and the sizes of its reads, as a pipe gives
// them: the bytes taken singly one at a time, then what each write put in.
struct stale_case {
  std::string name;
  std::string text;
  std::vector<std::size_t> read_sizes;
};

std::ostream& operator<<(std::ostream& out, const stale_case& c) {
  return out << c.name;
}

std::vector<std::size_t> singly_then(std::vector<std::size_t> writes) {
  std::vector<std::size_t> sizes(promised::bytes_taken_singly, 1);
  sizes.insert(sizes.end(), writes.begin(), writes.end());
  return sizes;
}

class stale_bytes_test : public testing::TestWithParam<stale_case> {};

TEST_P(stale_bytes_test, are_not_read) {
  const stale_case& c = GetParam();
  string_source input(c.text, c.read_sizes);
  const number_read result = read_number(input);
  const double expected = std::strtod(c.text.c_str(), nullptr);
  EXPECT_EQ(bits_of(result.value), bits_of(expected))
      << "value " << result.value << ", expected " << expected;
  EXPECT_EQ(input.rest(), "");
}

// 33.800045000000000783302311901934444904327392578125 lies halfway between
// two doubles: the zeros after it, past the digits that rounding keeps,
// leave it to round to even, whatever digits of it a later, shorter read
// leaves in the block.
const std::string midpoint_text =
    "33.800045000000000783302311901934444904327392578125";

const std::vector<stale_bytes_test::ParamType> after_a_longer_read_rows{
    stale_case{
        "dropped_zeros_before_digits_of_the_number",
        zeros(150) + midpoint_text + zeros(800 + promised::widest_step + 2),
        singly_then({150 + 51 + 800 - promised::bytes_taken_singly,
                     promised::widest_step + 2})},
    stale_case{"dropped_zeros_in_a_read_of_seven_and_a_half_vectors",
               zeros(150) + midpoint_text +
                   zeros(800 + promised::widest_step * 15 / 16),
               singly_then({150 + 51 + 800 - promised::bytes_taken_singly,
                            promised::widest_step * 15 / 16})},
    stale_case{
        "dropped_zeros_in_a_read_of_less_than_a_step",
        zeros(150) + midpoint_text + zeros(800 + promised::widest_step - 28),
        singly_then({150 + 51 + 800 - promised::bytes_taken_singly,
                     promised::widest_step - 28})},
    stale_case{"digits_of_a_saturated_exponent",
               "1e-" + exponent_saturated + std::string(1200, '7') + "0",
               singly_then({1000, 100, 28})},
    stale_case{
        "digits_before_an_exponent",
        std::string(promised::bytes_taken_singly + 1000 + promised::widest_step,
                    '1') +
            "e-1190",
        singly_then({1000, promised::widest_step})},
    stale_case{"leading_spaces", std::string(1100, ' ') + "212",
               singly_then({1000, 100})},
    stale_case{"leading_zeros", zeros(1100) + "212", singly_then({1000, 100})}};
INSTANTIATE_TEST_SUITE_P(after_a_longer_read, stale_bytes_test,
                         testing::ValuesIn(after_a_longer_read_rows),
                         [](const testing::TestParamInfo<stale_case>& info) {
                           return info.param.name;
                         });

struct format_case {
  double value;
  std::string text;
};

std::ostream& operator<<(std::ostream& out, const format_case& c) {
  return out << c.value << " -> \"" << c.text << '"';
}

// Sets or clears PRINTF_EXPONENT_DIGITS for one test. (Windows keeps no
// empty variable: there an empty value clears it.)
class exponent_digits_setting {
 public:
  explicit exponent_digits_setting(const std::optional<std::string>& value) {
    put(value ? value->c_str() : nullptr);
  }
  exponent_digits_setting(const exponent_digits_setting&) = delete;
  exponent_digits_setting& operator=(const exponent_digits_setting&) = delete;
  ~exponent_digits_setting() { put(nullptr); }

 private:
  static void put(const char* value) {
#ifdef _WIN32
    _putenv_s("PRINTF_EXPONENT_DIGITS", value != nullptr ? value : "");
#else
    if (value != nullptr)
      setenv("PRINTF_EXPONENT_DIGITS", value, 1);
    else
      unsetenv("PRINTF_EXPONENT_DIGITS");
#endif
  }
};

class format_number_test : public testing::TestWithParam<format_case> {};

TEST_P(format_number_test, renders_general_notation) {
  const exponent_digits_setting unset(std::nullopt);
  const number_text rendered = format_number(GetParam().value);
  EXPECT_EQ(rendered.view(), GetParam().text);
}

const std::vector<format_number_test::ParamType> fixed_rows{
    format_case{100.0, "100"}, format_case{0.0, "0"}, format_case{-0.0, "-0"},
    format_case{68.0, "68"}, format_case{37.77777777777778, "37.7778"},
    format_case{-17.77777777777778, "-17.7778"},
    format_case{0.9999999999999984, "1"},
    format_case{232.77777777777777, "232.778"}, format_case{0.5, "0.5"},
    format_case{12345.6, "12345.6"}, format_case{123456.0, "123456"},
    format_case{100000.0, "100000"}, format_case{999999.4444444445, "999999"},
    format_case{0.00010000000000016169, "0.0001"},
    format_case{0.000123456789, "0.000123457"},
    // Rounding decides the notation: these reach 1e-4 and 1.
    format_case{9.9999999e-05, "0.0001"}, format_case{0.99999951, "1"}};
INSTANTIATE_TEST_SUITE_P(fixed, format_number_test,
                         testing::ValuesIn(fixed_rows));

const std::vector<format_number_test::ParamType> exponent_rows{
    format_case{1000000.0, "1e+006"},
    format_case{999999.9, "1e+006"},
    format_case{1234565.0, "1.23456e+006"},
    format_case{1234575.0, "1.23458e+006"},
    format_case{5555555537.777778, "5.55556e+009"},
    format_case{9.444444444284272e-05, "9.44444e-005"},
    format_case{1e-05, "1e-005"},
    format_case{-2.5e-07, "-2.5e-007"},
    format_case{1e100, "1e+100"},
    format_case{1.9944444444444444e307, "1.99444e+307"},
    format_case{-largest, "-1.79769e+308"},
    format_case{4.9406564584124654e-324, "4.94066e-324"}};
INSTANTIATE_TEST_SUITE_P(exponent, format_number_test,
                         testing::ValuesIn(exponent_rows));

// Halfway cases exactly representable in binary go to the even digit; for
// the others the exact binary value, not its shortest decimal, decides.
const std::vector<format_number_test::ParamType> ties_rows{
    format_case{999998.5, "999998"},
    format_case{999999.5, "1e+006"},
    format_case{123456.5, "123456"},
    format_case{123457.5, "123458"},
    format_case{12345650.0, "1.23456e+007"},
    format_case{12345750.0, "1.23458e+007"},
    format_case{0.3000005, "0.300001"},
    format_case{100.0005, "100.001"},
    format_case{5.0000005, "5"}};
INSTANTIATE_TEST_SUITE_P(ties, format_number_test,
                         testing::ValuesIn(ties_rows));

const std::vector<format_number_test::ParamType> special_rows{
    format_case{infinity, "inf"}, format_case{-infinity, "-inf"},
    format_case{std::nan(""), "nan"}, format_case{-std::nan(""), "nan"}};
INSTANTIATE_TEST_SUITE_P(special, format_number_test,
                         testing::ValuesIn(special_rows));

struct exponent_width_case {
  std::optional<std::string> setting;
  double value;
  std::string text;
};

std::ostream& operator<<(std::ostream& out, const exponent_width_case& c) {
  return out << (c.setting ? '"' + *c.setting + '"' : "unset") << ": "
             << c.value;
}

class exponent_width_test : public testing::TestWithParam<exponent_width_case> {
};

TEST_P(exponent_width_test, follows_printf_exponent_digits) {
  const exponent_digits_setting setting(GetParam().setting);
  const number_text rendered = format_number(GetParam().value);
  EXPECT_EQ(rendered.view(), GetParam().text);
}

const std::vector<exponent_width_test::ParamType> settings_rows{
    exponent_width_case{"2", 5555555537.777778, "5.55556e+09"},
    exponent_width_case{"2", 9.444444444284272e-05, "9.44444e-05"},
    exponent_width_case{"2", 1.9944444444444444e307, "1.99444e+307"},
    exponent_width_case{"2", 37.77777777777778, "37.7778"},
    exponent_width_case{"0", 1e6, "1e+06"},
    exponent_width_case{"1", 1e6, "1e+06"},
    exponent_width_case{"2 digits", 1e6, "1e+06"},
    exponent_width_case{"3", 1e6, "1e+006"},
    exponent_width_case{"9", 1e6, "1e+006"},
    exponent_width_case{"", 1e6, "1e+006"},
    exponent_width_case{"/", 1e6, "1e+006"},
    exponent_width_case{"two", 1e6, "1e+006"},
    exponent_width_case{" 2", 1e6, "1e+006"},
    exponent_width_case{std::nullopt, 1e6, "1e+006"}};
INSTANTIATE_TEST_SUITE_P(settings, exponent_width_test,
                         testing::ValuesIn(settings_rows));

}  // namespace
