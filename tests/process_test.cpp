// Runs the built program as a user would and checks the exact bytes it
// writes, that it writes nothing on standard error, and how it exits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "process_runner.h"

const char* source_name(input_source source) {
  switch (source) {
    case input_source::pipe:
      return "pipe";
    case input_source::file:
      return "file";
    case input_source::terminal:
      return "terminal";
    case input_source::closed:
      return "closed";
    case input_source::directory:
      return "directory";
  }
  return "?";
}

// Names the source where GoogleTest prints a test's parameter.
void PrintTo(input_source source, std::ostream* out) {
  *out << source_name(source);
}

namespace {

// The program is the one this build made, unless PROGRAM_UNDER_TEST names
// another (such as the Windows executable) and PROGRAM_LAUNCHER the program
// that runs it (such as wine).
const char* launcher() { return std::getenv("PROGRAM_LAUNCHER"); }

std::vector<std::string> program_command() {
  std::vector<std::string> command;
  if (launcher() != nullptr) command.emplace_back(launcher());
  const char* override_path = std::getenv("PROGRAM_UNDER_TEST");
  command.emplace_back(override_path != nullptr ? override_path : PROGRAM_PATH);
  return command;
}

// Text lines that the program writes end as they do on its platform.
std::string line_end() {
  const std::string program = program_command().back();
  const std::string windows_suffix = ".exe";
  const bool windows =
      program.size() > windows_suffix.size() &&
      program.compare(program.size() - windows_suffix.size(),
                      windows_suffix.size(), windows_suffix) == 0;
  return windows ? "\r\n" : "\n";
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

INSTANTIATE_TEST_SUITE_P(line_ends, conversion_test,
                         testing::Values(process_case{"98.6\r\n", "37"},
                                         process_case{"\r\n\r\n-40\r\n", "-40"},
                                         process_case{"212\r\n32\r\n", "100"},
                                         process_case{"\r\n", "-17.7778"}));

INSTANTIATE_TEST_SUITE_P(odd_bytes, conversion_test,
                         testing::Values(process_case{std::string("\0"
                                                                  "212",
                                                                  4),
                                                      "-17.7778"},
                                         process_case{std::string("212\0", 4),
                                                      "100"},
                                         process_case{"\xEF\xBB\xBF"
                                                      "212",
                                                      "-17.7778"},
                                         process_case{"\x80\xFF", "-17.7778"},
                                         process_case{"212\xFF\xFE", "100"},
                                         process_case{"\x1A"
                                                      "212",
                                                      "-17.7778"},
                                         process_case{"212\x1A", "100"},
                                         process_case{"212\r\n", "100"}));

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
  (void)std::setlocale(LC_ALL, "C");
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
            "2024-7-13-1: write error: No space left on device" + line_end());
  EXPECT_EQ(result.exit_status, 1);
}

TEST(lost_output, closed_standard_output_is_reported) {
  run_request request;
  request.input = {{"abc"}};
  request.output = output_target::closed;
  const run_result result = run_program(program_command(), request);
  EXPECT_EQ(result.standard_error,
            "2024-7-13-1: write error: Bad file descriptor" + line_end());
  EXPECT_EQ(result.exit_status, 1);
}

std::string source_test_name(const testing::TestParamInfo<input_source>& info) {
  return source_name(info.param);
}

// It answers as soon as a byte has ended the number: it never waits for
// more input once it has what it needs.
class prompt_answer_test : public testing::TestWithParam<input_source> {};

TEST_P(prompt_answer_test, exits_while_the_input_stays_open) {
  run_request request;
  // What the Enter key sends; a terminal in canonical mode passes it on as
  // a line feed.
  request.input = {{GetParam() == input_source::terminal ? "100\r" : "100\n"}};
  request.source = GetParam();
  if (GetParam() == input_source::terminal) {
    // Typed once the program is up: a console layer such as wine's
    // discards what was typed before it took over the terminal.
    request.after_start = [](pid_t) { usleep(2'000'000); };
  }
  request.close_input_at_end = false;
  request.time_limit = std::chrono::seconds(20);
  const run_result result = run_program(program_command(), request);
  EXPECT_FALSE(result.timed_out) << "waited for more input";
  EXPECT_EQ(result.standard_output, "37.7778");
  EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(sources, prompt_answer_test,
                         testing::Values(input_source::pipe,
                                         input_source::terminal),
                         source_test_name);

// On a seekable input the program leaves the offset at the byte that
// stopped the number, for whoever reads the input next.
struct offset_case {
  std::string input;
  off_t offset;
  std::string output;
};

std::ostream& operator<<(std::ostream& out, const offset_case& c) {
  return out << '"' << c.input.substr(0, 20) << "\" -> " << c.offset;
}

class file_offset_test : public testing::TestWithParam<offset_case> {};

TEST_P(file_offset_test, is_left_after_the_number) {
  run_request request;
  request.input = {{GetParam().input}};
  request.source = input_source::file;
  const run_result result = run_program(program_command(), request);
  EXPECT_EQ(result.input_offset, GetParam().offset);
  EXPECT_EQ(result.standard_output, GetParam().output);
  EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    files, file_offset_test,
    testing::Values(
        offset_case{"  100 rest", 5, "37.7778"},
        offset_case{"abc", 0, "-17.7778"}, offset_case{"12e+x", 4, "-17.7778"},
        offset_case{" \t\n ", 4, "-17.7778"}, offset_case{"", 0, "-17.7778"},
        offset_case{"212", 3, "100"}, offset_case{"212\n32\n", 3, "100"},
        offset_case{"-40" + std::string(200'000, 'x'), 3, "-40"},
        offset_case{std::string(100'000, ' ') + "212 ", 100'003, "100"}));

TEST(file_offset, hands_the_rest_of_the_file_to_the_next_command) {
  std::vector<std::string> command = {"/bin/sh", "-c", "\"$@\"; cat", "sh"};
  for (const std::string& word : program_command()) command.push_back(word);
  run_request request;
  request.input = {{"212\nthe rest\n"}};
  request.source = input_source::file;
  const run_result result = run_program(command, request);
  EXPECT_EQ(result.standard_output, "100\nthe rest\n");
  EXPECT_EQ(result.exit_status, 0);
}

// Standard input that is missing or cannot be read is the end of the input.
class unreadable_input_test : public testing::TestWithParam<input_source> {};

TEST_P(unreadable_input_test, converts_zero_quietly) {
  run_request request;
  request.source = GetParam();
  const run_result result = run_program(program_command(), request);
  EXPECT_EQ(result.standard_output, "-17.7778");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(sources, unreadable_input_test,
                         testing::Values(input_source::closed,
                                         input_source::directory),
                         source_test_name);

TEST(signals, stopped_and_continued_while_reading_still_reads) {
  run_request request;
  request.input = {{"212\n"}};
  request.after_start = [](pid_t child) {
    usleep(200'000);
    kill(child, SIGSTOP);
    usleep(50'000);
    kill(child, SIGCONT);
  };
  const run_result result = run_program(program_command(), request);
  EXPECT_EQ(result.standard_output, "100");
  EXPECT_EQ(result.exit_status, 0);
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
constexpr std::size_t gigabyte = std::size_t{1} << 30;

TEST_P(long_input_test, reads_in_bounded_memory) {
  run_request request;
  request.input = GetParam().input;
#ifndef PROGRAM_IS_SANITIZED
  // Sanitizers reserve terabytes of address space for their shadow memory,
  // and a launcher such as wine needs room of its own.
  if (launcher() == nullptr) request.address_space_limit = 16U << 20;
#endif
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
        long_input_case{"overflowing", {{"1"}, {"0", many_digits}}, "inf"},
        long_input_case{"a_gigabyte_of_one_digit", {{"7", gigabyte}}, "inf"},
        long_input_case{"a_gigabyte_of_leading_zeros",
                        {{"-"}, {"0", gigabyte}, {"40"}},
                        "-40"},
        long_input_case{"gigabytes_after_the_number",
                        {{"212\n"}, {"anything ", 4 * gigabyte / 9}},
                        "100"}),
    [](const testing::TestParamInfo<long_input_case>& info) {
      return info.param.name;
    });

}  // namespace
