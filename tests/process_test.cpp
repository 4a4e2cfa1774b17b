// Runs the built program as a user would and checks the exact bytes it
// writes, that it writes nothing on standard error, and how it exits.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "process_runner.h"

namespace {

std::vector<std::string> program_command() {
  const char* override_path = std::getenv("PROGRAM_UNDER_TEST");
  return {override_path != nullptr ? override_path : PROGRAM_PATH};
}

struct process_case {
  std::string input;
  std::string output;
  std::vector<std::pair<std::string, std::string>> environment = {};
  std::vector<std::string> arguments = {};
};

std::ostream& operator<<(std::ostream& out, const process_case& c) {
  return out << '"' << c.input << "\" -> \"" << c.output << '"';
}

class conversion_test : public testing::TestWithParam<process_case> {};

TEST_P(conversion_test, writes_exactly_the_converted_number) {
  const process_case& c = GetParam();
  run_request request;
  request.input = {{c.input}};
  request.environment = c.environment;
  request.arguments = c.arguments;
  const run_result result = run_program(program_command(), request);
  EXPECT_EQ(result.standard_output, c.output);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    temperatures, conversion_test,
    testing::Values(process_case{"212", "100"}, process_case{"32", "0"},
                    process_case{"-40", "-40"}, process_case{"98.6", "37"},
                    process_case{"100", "37.7778"},
                    process_case{"100\n", "37.7778"},
                    process_case{"0", "-17.7778"},
                    process_case{"451", "232.778"}, process_case{"50", "10"},
                    process_case{"33.8", "1"}, process_case{"  \t212\n", "100"},
                    process_case{"-459.67", "-273.15"}));

INSTANTIATE_TEST_SUITE_P(text_after_the_number, conversion_test,
                         testing::Values(process_case{"50 degrees", "10"},
                                         process_case{"212 32", "100"},
                                         process_case{"212\n32\n", "100"},
                                         process_case{"98,6", "36.6667"}));

INSTANTIATE_TEST_SUITE_P(not_numbers, conversion_test,
                         testing::Values(process_case{"abc", "-17.7778"},
                                         process_case{"", "-17.7778"},
                                         process_case{" \n\t", "-17.7778"},
                                         process_case{"12e", "-17.7778"},
                                         process_case{"-", "-17.7778"},
                                         process_case{"inf", "-17.7778"}));

// The three operations run in order, each rounded: with a precomputed 5/9
// or a fused multiply the exact tie 1234565 would not arise.
INSTANTIATE_TEST_SUITE_P(
    range_and_rounding, conversion_test,
    testing::Values(
        process_case{"1e308", "inf"}, process_case{"-1e308", "-inf"},
        process_case{"1e400", "inf"}, process_case{"-1e400", "-inf"},
        process_case{"3.6e307", "inf"}, process_case{"-3.6e307", "-inf"},
        process_case{"3.59e307", "1.99444e+307"},
        process_case{"1e-400", "-17.7778"}, process_case{"1800032", "1e+006"},
        process_case{"10000000000", "5.55556e+009"},
        process_case{"32.00017", "9.44444e-005"},
        process_case{"2222249", "1.23456e+006"}));

INSTANTIATE_TEST_SUITE_P(
    environment_and_arguments, conversion_test,
    testing::Values(
        process_case{
            "10000000000", "5.55556e+09", {{"PRINTF_EXPONENT_DIGITS", "2"}}},
        process_case{
            "32.00017", "9.44444e-05", {{"PRINTF_EXPONENT_DIGITS", "2"}}},
        process_case{"100", "37.7778", {{"PRINTF_EXPONENT_DIGITS", "2"}}},
        process_case{
            "10000000000", "5.55556e+009", {{"PRINTF_EXPONENT_DIGITS", "3"}}},
        process_case{
            "10000000000", "5.55556e+009", {{"PRINTF_EXPONENT_DIGITS", ""}}},
        process_case{"98.6", "37", {{"LC_ALL", "de_DE.UTF-8"}}},
        process_case{"98,6", "36.6667", {{"LC_ALL", "de_DE.UTF-8"}}},
        process_case{"10000000000",
                     "5.55556e+009",
                     {{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}},
        process_case{"212", "100", {}, {"--help"}},
        process_case{"212", "100", {}, {"-e", "5", "/nonexistent"}}));

// The locale cases above show something only where that locale exists and
// its decimal point is not '.'.
TEST(locale_environment, a_comma_decimal_locale_is_installed) {
  const bool present = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
                       std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  std::setlocale(LC_ALL, "C");
  if (present) return;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::strcmp(ci, "true") == 0)
    FAIL() << "locale de_DE.UTF-8 is missing; scripts/install-deps makes it";
  GTEST_SKIP() << "locale de_DE.UTF-8 is missing";
}

// Lost output is an error: one line on standard error and status 1.
TEST(lost_output, full_device_is_reported) {
  run_request request;
  request.input = {{"212"}};
  request.output = output_target::full_device;
  const run_result result = run_program(program_command(), request);
  EXPECT_EQ(result.standard_error,
            "2024-7-13-1: write error: No space left on device\n");
  EXPECT_EQ(result.exit_status, 1);
}

TEST(lost_output, closed_standard_output_is_reported) {
  run_request request;
  request.input = {{"abc"}};
  request.output = output_target::closed;
  const run_result result = run_program(program_command(), request);
  EXPECT_EQ(result.standard_error,
            "2024-7-13-1: write error: Bad file descriptor\n");
  EXPECT_EQ(result.exit_status, 1);
}

// Tens of millions of digits through a pipe, while the program may map far
// less memory than the input holds.
struct long_input_case {
  std::string name;
  std::vector<input_piece> input;
  std::string output;
};

std::ostream& operator<<(std::ostream& out, const long_input_case& c) {
  return out << c.name;
}

class long_input_test : public testing::TestWithParam<long_input_case> {};

constexpr std::size_t many_digits = 50'000'000;

TEST_P(long_input_test, reads_in_bounded_memory) {
  run_request request;
  request.input = GetParam().input;
  request.address_space_limit = 16u << 20;
  const run_result result = run_program(program_command(), request);
  EXPECT_EQ(result.standard_output, GetParam().output);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    pipes, long_input_test,
    testing::Values(
        long_input_case{"long_integer_part",
                        {{"212"}, {"0", many_digits}, {"e-50000000\n"}},
                        "100"},
        long_input_case{"long_fraction_leading_zeros",
                        {{"0."}, {"0", many_digits}, {"212e50000003 rest"}},
                        "100"},
        long_input_case{
            "long_exponent", {{"2.12e"}, {"0", many_digits}, {"2"}}, "100"},
        long_input_case{
            "many_leading_spaces", {{" ", many_digits}, {"-40"}}, "-40"},
        long_input_case{"overflowing", {{"1"}, {"0", many_digits}}, "inf"}),
    [](const testing::TestParamInfo<long_input_case>& info) {
      return info.param.name;
    });

}  // namespace
