// Runs the built program as a user would and checks the exact bytes it
// writes on standard output and standard error, how it exits, and what it
// leaves of its input for the next reader. Every case has one shape: its
// name, what the program is given (a run_request: the input's kind and
// bytes, the environment, the limits) and what is expected of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "process_runner.h"
#include "promised_sizes.h"

namespace {

using namespace std::chrono_literals;

// A command put before the program that refuses it getsockopt, as a
// sandbox's seccomp filter may.
const std::string getsockopt_refused =
    "ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null "
    "-e inject=getsockopt:error=EPERM ";
// And one that refuses it FIONREAD.
const std::string fionread_refused =
    "ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null "
    "-e inject=ioctl:error=EINVAL ";

// The program is the one this build made, unless PROGRAM_UNDER_TEST names
// another (such as the Windows executable) and PROGRAM_LAUNCHER the program
// that runs it (such as wine, or qemu).
const char* launcher() { return std::getenv("PROGRAM_LAUNCHER"); }

std::vector<std::string> launched(const std::string& program) {
  std::vector<std::string> command;
  if (launcher() != nullptr) command.emplace_back(launcher());
  command.push_back(program);
  return command;
}

std::string program_path() {
  const char* override_path = std::getenv("PROGRAM_UNDER_TEST");
  return override_path != nullptr ? override_path : PROGRAM_PATH;
}

std::vector<std::string> program_command() { return launched(program_path()); }

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool program_is_for_windows() { return ends_with(program_path(), ".exe"); }

bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Now and then, on a busy machine, a launcher fails to start the program:
// it ends with a failure status having written nothing, or having begun
// its output with the words PROGRAM_LAUNCHER_FAILURE names, when it has
// such words. The program never does either.
bool launcher_failed(const run_result& result) {
  if (launcher() == nullptr || result.exit_status.value_or(0) == 0)
    return false;
  if (result.standard_output.empty() && result.standard_error.empty())
    return true;
  const char* failure_words = std::getenv("PROGRAM_LAUNCHER_FAILURE");
  return failure_words != nullptr && *failure_words != '\0' &&
         starts_with(result.standard_output, failure_words);
}

// Runs a command that starts a program through the launcher: every run
// under a launcher goes through here. A run whose launcher failed to start
// the program is made once more, and the test's output says so; a second
// such failure counts. Runs without a launcher are never made again.
run_result run_under_test(const run_request& request,
                          const std::vector<std::string>& command) {
  run_result result = run_program(command, request);
  if (launcher_failed(result)) {
    const std::string said =
        result.standard_output.substr(0, result.standard_output.find('\n'));
    const testing::TestInfo* test =
        testing::UnitTest::GetInstance()->current_test_info();
    std::cout << "[ RERUN    ] " << test->test_suite_name() << '.'
              << test->name() << ": " << launcher() << " ended with status "
              << *result.exit_status
              << (said.empty() ? " having written nothing"
                               : " saying \"" + said + "\"")
              << ": the program is started once more\n";
    result = run_program(command, request);
  }
  return result;
}

// Text lines that the program writes end as they do on its platform.
std::string line_end() { return program_is_for_windows() ? "\r\n" : "\n"; }

// The line that tells of a failed read or write: in the C library's words
// on Linux, and in the system's own on Windows, as Wine, which runs the
// tests, words them.
std::string failure_line(const std::string& failure,
                         const std::string& linux_words,
                         const std::string& windows_words) {
  return "2024-7-13-1: " + failure + ": " +
         (program_is_for_windows() ? windows_words : linux_words) + line_end();
}

std::string read_error(const std::string& linux_words,
                       const std::string& windows_words = "") {
  return failure_line("read error", linux_words, windows_words);
}

std::string write_error(const std::string& linux_words,
                        const std::string& windows_words = "") {
  return failure_line("write error", linux_words, windows_words);
}

// Faults injected into the program's own system calls by strace.
struct injected_fault {
  std::string call;  // read, write, poll, close, getsockopt, ...
  // An errno name, or "retval=N" for a call that returns N untried.
  std::string error;
  int first = 1;  // the program's calls of that kind it strikes
  int last = 1;   // or every_later: all from the first on
  static constexpr int every_later = -1;

  [[nodiscard]] bool is_return() const { return starts_with(error, "retval="); }
  [[nodiscard]] std::string injection() const {
    return is_return() ? error : "error=" + error;
  }
  // Whether strace's line of a call shows it struck.
  [[nodiscard]] bool struck(const std::string& line) const {
    const std::string shown = is_return() ? "= " + error.substr(7) : error;
    return line.find(shown) != std::string::npos &&
           line.find("(INJECTED)") != std::string::npos;
  }
};

// What a run must give.
struct expected_run {
  std::string output = {};
  std::string error = {};
  std::optional<int> status = 0;  // empty where a signal ends it
  std::optional<int> signal = {};
  // What the next reader of the input writes, where one is run after the
  // program.
  std::optional<std::string> next_reader_gets = {};
  // Where a file input is left.
  std::optional<off_t> offset_left = {};
  // A socket input's peek offset after the run, and what a plain read
  // then gets of it.
  std::optional<int> peek_offset_left = {};
  std::optional<std::string> input_left = {};
};

// The system whose own rule a row states, where the two differ.
enum class target_system { linux_kernel, windows };

struct process_case {
  std::string name = {};  // where empty, the row's number names it
  run_request given = {};
  // A command that reads the input before the program.
  std::string reader_before = {};
  // The command that reads the input after the program, where the row
  // expects what it gets: the first line, where none is named.
  std::optional<std::string> next_reader = {};
  // Faults that strace injects into the program's calls.
  std::vector<injected_fault> faults = {};
  expected_run expected = {};
  // A message longer than a block, which needs the socket's peek offset.
  bool needs_peek_offset = false;
  // Where empty, the row holds on both systems.
  std::optional<target_system> only_on = {};
};

// A text as a C string literal would give it, cut short past 40 bytes.
std::string quoted(const std::string& text) {
  constexpr std::size_t shown = 40;
  std::string out = "\"";
  for (const char c : text.substr(0, shown)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c < ' ' || c > '~') {
      std::array<char, 5> escape{};
      (void)std::snprintf(escape.data(), escape.size(), "\\x%02X",
                          static_cast<unsigned char>(c));
      out += escape.data();
    } else {
      out += c;
    }
  }
  out += '"';
  if (text.size() > shown)
    out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// A row as its failure names it: by its name, or by the input, the
// environment and the arguments it is given, and what it must write.
std::ostream& operator<<(std::ostream& out, const process_case& c) {
  if (!c.name.empty()) return out << c.name;
  for (const input_piece& piece : c.given.input) {
    out << quoted(piece.text);
    if (piece.repeat != 1) out << " x " << piece.repeat;
    out << ' ';
  }
  for (const auto& [variable, value] : c.given.environment)
    out << "with " << variable << '=' << quoted(value) << ' ';
  for (const std::string& argument : c.given.arguments)
    out << "and " << quoted(argument) << ' ';
  return out << "gives " << quoted(c.expected.output);
}

std::string case_name(const testing::TestParamInfo<process_case>& info) {
  return info.param.name.empty() ? std::to_string(info.index) : info.param.name;
}

process_case converts(
    std::string input, std::string output,
    std::vector<std::pair<std::string, std::string>> environment = {},
    std::vector<std::string> arguments = {}) {
  return {.given = {.input = {{std::move(input)}},
                    .arguments = std::move(arguments),
                    .environment = std::move(environment)},
          .expected = {.output = std::move(output)}};
}

class named_temporary_file {
 public:
  named_temporary_file() {
    const int descriptor = mkstemp(path_.data());
    if (descriptor >= 0) close(descriptor);
  }
  named_temporary_file(const named_temporary_file&) = delete;
  named_temporary_file& operator=(const named_temporary_file&) = delete;
  ~named_temporary_file() { unlink(path_.c_str()); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string text() const {
    std::ifstream file(path_);
    return {std::istreambuf_iterator<char>(file), {}};
  }

 private:
  std::string path_ = "/tmp/process_test_XXXXXX";
};

// What the program and the reader after it wrote.
struct case_result {
  run_result program;
  std::string next_reader_output;
};

// Runs READER_BEFORE, the program and NEXT_READER in a shell, on one
// standard input, each taking what the one before left of it. What the
// next reader writes goes to a file of its own, so that the run's output
// is the program's alone, and its status is the program's: a launcher that
// failed to start the program shows as it does on its own.
case_result run_with_next_reader(const run_request& request,
                                 const std::string& reader_before,
                                 const std::string& next_reader) {
  const named_temporary_file next_reader_output;
  std::vector<std::string> command = {
      "/bin/sh", "-c",
      "next_reader_output=$1; shift; " + reader_before +
          R"("$@"; status=$?; )" + next_reader +
          R"( >"$next_reader_output"; exit "$status")",
      "sh", next_reader_output.path()};
  for (const std::string& word : program_command()) command.push_back(word);
  run_result program = run_under_test(request, command);
  return {std::move(program), next_reader_output.text()};
}

bool is_socket(input_source source) {
  return source == input_source::stream_socket ||
         source == input_source::datagram_socket ||
         source == input_source::seqpacket_socket;
}

// Why a case cannot run here, or nothing where it can.
std::optional<std::string> why_not_here(const process_case& c) {
  const run_request& given = c.given;
  if (c.only_on == target_system::windows && !program_is_for_windows())
    return "the row states the rule of a Windows pipe, which has no look "
           "that can wait";
  if (c.only_on == target_system::linux_kernel && program_is_for_windows())
    return "the row states the rule of an input that Linux looks at first";
  if (program_is_for_windows()) {
    if (is_socket(given.source))
      return "a Unix socket is no standard input for Windows";
    if (given.source == input_source::packet_pipe)
      return "Wine reads a pipe in reads of its own";
    if (given.source == input_source::direct_file)
      return "Wine reads into buffers of its own";
    if (given.source == input_source::terminal && c.expected.next_reader_gets)
      return "Wine's console takes whole lines from the terminal";
    if (given.file_size_limit) return "Windows has no file-size limit";
  }
  if (given.source == input_source::direct_file && !direct_input_supported())
    return "the file system of /var/tmp refuses O_DIRECT, as tmpfs does";
  if ((given.stack_limit || given.open_files_limit) && launcher() != nullptr)
    return "the limit would bind the launcher, not the program";
  if (given.peek_offset && launcher() != nullptr)
    return "qemu's user mode passes on no peek offset (SO_PEEK_OFF)";
#ifdef PROGRAM_IS_SANITIZED
  if (given.stack_limit) return "the sanitizers' runtime needs a larger stack";
  if (given.open_files_limit)
    return "the sanitizers' runtime opens files of its own";
  for (const injected_fault& fault : c.faults)
    if (fault.call == "pipe2")
      return "the sanitizers' runtime makes pipes of its own to tell whether "
             "memory can be read, which the fault would strike";
#endif
#ifdef PROGRAM_COUNTS_COVERAGE
  if (given.file_size_limit || given.open_files_limit)
    return "gcov writes its counts into files at exit, past the limit";
#endif
  return std::nullopt;
}

// The drivers of the tables, each of which reads only some of a row's
// fields.
enum class table_driver { runs, injects_faults, sets_up_windows_handles };

// The fields a row sets that its driver never reads: such a row would pass
// without checking what it says, so it fails at once.
std::vector<std::string> fields_passed_over(const process_case& c,
                                            table_driver driver) {
  std::vector<std::string> passed_over;
  const bool reads_next =
      driver == table_driver::runs && c.expected.next_reader_gets.has_value();
  if (!c.reader_before.empty() && !reads_next)
    passed_over.emplace_back("reader_before");
  if (c.next_reader && !reads_next) passed_over.emplace_back("next_reader");
  if (c.expected.next_reader_gets && driver != table_driver::runs)
    passed_over.emplace_back("next_reader_gets");
  if (!c.faults.empty() && driver != table_driver::injects_faults)
    passed_over.emplace_back("faults");
  if (c.needs_peek_offset && driver != table_driver::runs)
    passed_over.emplace_back("needs_peek_offset");
  return passed_over;
}

// Fails the row, naming each such field, and says whether it did.
bool fails_for_fields_passed_over(const process_case& c, table_driver driver) {
  const std::vector<std::string> passed_over = fields_passed_over(c, driver);
  for (const std::string& field : passed_over)
    ADD_FAILURE() << "the row sets " << field
                  << ", which the driver of its table never reads";
  return !passed_over.empty();
}

case_result run_case(const process_case& c) {
  run_request request = c.given;
  // Sanitizers reserve terabytes of address space for their shadow memory,
  // and a launcher such as wine needs room of its own: there the input is
  // long all the same, with no limit on memory.
#ifdef PROGRAM_IS_SANITIZED
  request.address_space_limit.reset();
#endif
  if (launcher() != nullptr) request.address_space_limit.reset();
  if (c.expected.next_reader_gets)
    return run_with_next_reader(request, c.reader_before,
                                c.next_reader.value_or("head -n 1"));
  return {run_under_test(request, program_command()), ""};
}

void expect_as_expected(const expected_run& expected,
                        const case_result& result) {
  const run_result& run = result.program;
  EXPECT_FALSE(run.timed_out) << "did not end";
  EXPECT_EQ(run.standard_output, expected.output);
  EXPECT_EQ(run.standard_error, expected.error);
  EXPECT_EQ(run.exit_status, expected.status);
  EXPECT_EQ(run.signal, expected.signal);
  if (expected.next_reader_gets) {
    EXPECT_EQ(result.next_reader_output, *expected.next_reader_gets);
  }
  if (expected.offset_left) {
    EXPECT_EQ(run.input_offset, expected.offset_left);
  }
  if (expected.peek_offset_left) {
    EXPECT_EQ(run.peek_offset, expected.peek_offset_left);
  }
  if (expected.input_left) {
    EXPECT_EQ(run.input_left, expected.input_left);
  }
}

// The CPU time of a prompt run: the least of several, since under a
// launcher one start may cost twice another.
std::chrono::microseconds start_up_cpu_time() {
  run_request prompt;
  prompt.input = {{"212"}};
  std::chrono::microseconds least = std::chrono::microseconds::max();
  for (int run = 0; run < 5; ++run)
    least = std::min(least, run_under_test(prompt, program_command()).cpu_time);
  return least;
}

class process_test : public testing::TestWithParam<process_case> {};

TEST_P(process_test, runs_as_expected) {
  const process_case& c = GetParam();
  if (fails_for_fields_passed_over(c, table_driver::runs)) return;
  if (const auto reason = why_not_here(c)) GTEST_SKIP() << *reason;
  const case_result result = run_case(c);
  // qemu's user mode passes on no peek offset (SO_PEEK_OFF): the program
  // must then refuse a message too long for a read, converting no part.
  if (c.needs_peek_offset && launcher() != nullptr &&
      result.program.exit_status == 1) {
    expect_as_expected({.error = read_error("Message too long"),
                        .status = 1,
                        .next_reader_gets = c.expected.next_reader_gets},
                       result);
    return;
  }
  expect_as_expected(c.expected, result);
  // A run that waits spends no CPU time on it: spinning would cost about
  // the whole wait. A launcher such as wine starts in a CPU time of its
  // own, measured here on a prompt run, which on a busy machine one start
  // may pass by a good part of the wait.
  const auto waited =
      c.given.input_pause * c.given.input.size() + c.given.drain_delay;
  if (waited.count() > 0) {
    EXPECT_LT(result.program.cpu_time, start_up_cpu_time() + waited / 2)
        << "CPU time while waiting " << waited.count() << " ms";
  }
}

// Each table's rows are made by a function of their own into a table made
// before the tests run, which GoogleTest is handed through ValuesIn: given
// the rows, or the call that makes them, its macro would put them into two
// functions of its own, which the compiler and clang-tidy's static analyzer
// would each go through.
std::vector<process_case> temperatures_rows() {
  return {converts("212", "100"),       converts("32", "0"),
          converts("-40", "-40"),       converts("98.6", "37"),
          converts("100", "37.7778"),   converts("100\n", "37.7778"),
          converts("0", "-17.7778"),    converts("451", "232.778"),
          converts("50", "10"),         converts("33.8", "1"),
          converts("  \t212\n", "100"), converts("-459.67", "-273.15")};
}
const std::vector<process_test::ParamType> temperatures_table =
    temperatures_rows();
INSTANTIATE_TEST_SUITE_P(temperatures, process_test,
                         testing::ValuesIn(temperatures_table), case_name);

std::vector<process_case> text_after_the_number_rows() {
  return {converts("50 degrees", "10"), converts("212 32", "100"),
          converts("212\n32\n", "100"), converts("98,6", "36.6667")};
}
const std::vector<process_test::ParamType> text_after_the_number_table =
    text_after_the_number_rows();
INSTANTIATE_TEST_SUITE_P(text_after_the_number, process_test,
                         testing::ValuesIn(text_after_the_number_table),
                         case_name);

std::vector<process_case> not_numbers_rows() {
  return {converts("abc", "-17.7778"),   converts("", "-17.7778"),
          converts(" \n\t", "-17.7778"), converts("12e", "-17.7778"),
          converts("5eggs", "-17.7778"), converts("-", "-17.7778"),
          converts("inf", "-17.7778")};
}
const std::vector<process_test::ParamType> not_numbers_table =
    not_numbers_rows();
INSTANTIATE_TEST_SUITE_P(not_numbers, process_test,
                         testing::ValuesIn(not_numbers_table), case_name);

std::vector<process_case> line_ends_rows() {
  return {converts("98.6\r\n", "37"), converts("\r\n\r\n-40\r\n", "-40"),
          converts("212\r\n32\r\n", "100"), converts("\r\n", "-17.7778")};
}
const std::vector<process_test::ParamType> line_ends_table = line_ends_rows();
INSTANTIATE_TEST_SUITE_P(line_ends, process_test,
                         testing::ValuesIn(line_ends_table), case_name);

std::vector<process_case> odd_bytes_rows() {
  return {converts(std::string("\0"
                               "212",
                               4),
                   "-17.7778"),
          converts(std::string("212\0", 4), "100"),
          converts("\xEF\xBB\xBF"
                   "212",
                   "-17.7778"),
          converts("\x80\xFF", "-17.7778"),
          converts("212\xFF\xFE", "100"),
          converts("\x1A"
                   "212",
                   "-17.7778"),
          converts("212\x1A", "100"),
          converts("212\r\n", "100")};
}
const std::vector<process_test::ParamType> odd_bytes_table = odd_bytes_rows();
INSTANTIATE_TEST_SUITE_P(odd_bytes, process_test,
                         testing::ValuesIn(odd_bytes_table), case_name);

// The three operations run in order, each rounded: with a precomputed 5/9
// or a fused multiply the exact tie 1234565 would not arise.
std::vector<process_case> range_and_rounding_rows() {
  return {
      converts("1e308", "inf"), converts("-1e308", "-inf"),
      converts("1e400", "inf"), converts("-1e400", "-inf"),
      converts("3.6e307", "inf"), converts("-3.6e307", "-inf"),
      converts("3.59e307", "1.99444e+307"), converts("1e-400", "-17.7778"),
      converts("1800032", "1e+006"), converts("10000000000", "5.55556e+009"),
      converts("32.00017", "9.44444e-005"), converts("2222249", "1.23456e+006"),
      // Where another order of the operations gives another
      // last digit: 5/9 precomputed, F x 5 - 160 first, or
      // the division first.
      converts("1832.009", "1000"), converts("32.000000001", "5.55554e-010"),
      converts("1832.045", "1000.03")};
}
const std::vector<process_test::ParamType> range_and_rounding_table =
    range_and_rounding_rows();
INSTANTIATE_TEST_SUITE_P(range_and_rounding, process_test,
                         testing::ValuesIn(range_and_rounding_table),
                         case_name);

std::vector<process_case> environment_and_arguments_rows() {
  return {
      converts("10000000000", "5.55556e+09", {{"PRINTF_EXPONENT_DIGITS", "2"}}),
      converts("32.00017", "9.44444e-05", {{"PRINTF_EXPONENT_DIGITS", "2"}}),
      converts("100", "37.7778", {{"PRINTF_EXPONENT_DIGITS", "2"}}),
      converts("10000000000", "5.55556e+009",
               {{"PRINTF_EXPONENT_DIGITS", "3"}}),
      converts("10000000000", "5.55556e+009", {{"PRINTF_EXPONENT_DIGITS", ""}}),
      converts("10000000000", "5.55556e+009",
               {{"PRINTF_EXPONENT_DIGITS", "/"}}),
      // Digits of other scripts, which Windows' narrow environment would
      // fit to '2'.
      converts("10000000000", "5.55556e+009",
               {{"PRINTF_EXPONENT_DIGITS", "\xEF\xBC\x92"}}),
      converts("10000000000", "5.55556e+009",
               {{"PRINTF_EXPONENT_DIGITS", "\xE2\x82\x82"}}),
      converts("98.6", "37", {{"LC_ALL", "de_DE.UTF-8"}}),
      converts("98,6", "36.6667", {{"LC_ALL", "de_DE.UTF-8"}}),
      converts("10000000000", "5.55556e+009",
               {{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}),
      converts("212", "100", {}, {"--help"}),
      converts("212", "100", {}, {"-e", "5", "/nonexistent"})};
}
const std::vector<process_test::ParamType> environment_and_arguments_table =
    environment_and_arguments_rows();
INSTANTIATE_TEST_SUITE_P(environment_and_arguments, process_test,
                         testing::ValuesIn(environment_and_arguments_table),
                         case_name);

// The locale cases above show something only where that locale exists and
// its decimal point is not '.'.
TEST(locale_environment, a_comma_decimal_locale_is_installed) {
  const bool present = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
                       std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  (void)std::setlocale(LC_ALL, "C");
  if (present) return;
  if (under_ci())
    FAIL() << "locale de_DE.UTF-8 is missing; scripts/install-deps makes it";
  GTEST_SKIP() << "locale de_DE.UTF-8 is missing";
}

// Output that is lost, and an input that is missing or cannot be read, are
// errors, as they are for cat: one line on standard error says why, and
// the status is 1. A pipe whose reader has gone gives it where SIGPIPE is
// ignored; otherwise it ends a Unix program by SIGPIPE, as it does any
// filter, where Windows, which has no such signal, names the failure in
// its own words. Past the file-size limit a write raises SIGXFSZ, which
// ends the program as it ends any other; where it is ignored, the write
// fails, and that is reported.
process_case fails(std::string name, run_request given, std::string error) {
  return {.name = std::move(name),
          .given = std::move(given),
          .expected = {.error = std::move(error), .status = 1}};
}

std::vector<process_case> failures_rows() {
  return {
      fails("full_device",
            {.input = {{"212"}}, .output = output_target::full_device},
            write_error("No space left on device", "Disk full.")),
      // In a file or a pipe, Windows' words are in the ANSI code page,
      // 1252 for German, as programs of the C runtime write them.
      fails("full_device_in_german",
            {.input = {{"212"}},
             .environment = {{"LC_ALL", "de_DE.UTF-8"}},
             .output = output_target::full_device},
            write_error("No space left on device", "Datentr\xE4ger voll.")),
      fails("closed_output",
            {.input = {{"212"}}, .output = output_target::closed},
            write_error("Bad file descriptor", "Invalid handle.")),
      fails("reader_gone_with_sigpipe_ignored",
            {.input = {{"212"}},
             .output = output_target::reader_gone,
             .sigpipe_ignored = true},
            write_error("Broken pipe", "Pipe not connected.")),
      program_is_for_windows()
          ? fails("reader_gone",
                  {.input = {{"212"}}, .output = output_target::reader_gone},
                  write_error("", "Pipe not connected."))
          : process_case{.name = "reader_gone",
                         .given = {.input = {{"212"}},
                                   .output = output_target::reader_gone},
                         .expected = {.status = {}, .signal = SIGPIPE}},
      // The wait for room ends when the reader goes, and the write that
      // follows names the failure.
      fails("reader_leaves_a_full_nonblocking_pipe",
            {.input = {{"212"}},
             .output = output_target::full_nonblocking_pipe_reader_leaves,
             .drain_delay = 300ms,
             .sigpipe_ignored = true},
            write_error("Broken pipe", "Pipe not connected.")),
      // The message waits for room as the result does.
      fails("told_on_a_full_nonblocking_error_pipe",
            {.input = {{"212"}},
             .output = output_target::closed,
             .drain_delay = 300ms,
             .error_full_nonblocking = true},
            write_error("Bad file descriptor", "Invalid handle.")),
      process_case{
          .name = "past_the_file_size_limit",
          .given = {.input = {{"212"}},
                    .output = output_target::file,
                    .file_size_limit = 2},
          .expected = {.output = "10", .status = {}, .signal = SIGXFSZ}},
      process_case{.name = "past_the_file_size_limit_with_sigxfsz_ignored",
                   .given = {.input = {{"212"}},
                             .output = output_target::file,
                             .sigxfsz_ignored = true,
                             .file_size_limit = 2},
                   .expected = {.output = "10",
                                .error = write_error("File too large"),
                                .status = 1}},
      fails("closed_input",
            {.input = {{"212"}}, .source = input_source::closed},
            read_error("Bad file descriptor", "Invalid function.")),
      fails("a_directory_as_input",
            {.input = {{"212"}}, .source = input_source::directory},
            read_error("Is a directory", "Invalid function.")),
      fails("a_write_only_input",
            {.input = {{"212"}}, .source = input_source::write_only},
            read_error("Bad file descriptor", "Invalid handle."))};
}
const std::vector<process_test::ParamType> failures_table = failures_rows();
INSTANTIATE_TEST_SUITE_P(failures, process_test,
                         testing::ValuesIn(failures_table), case_name);

// A descriptor shared with another process may be non-blocking, and not
// ready for a while: the program waits for it without spending CPU time,
// and loses nothing.
process_case waits(std::string name, run_request given, std::string output) {
  return {.name = std::move(name),
          .given = std::move(given),
          .expected = {.output = std::move(output)}};
}

std::vector<process_case> descriptors_rows() {
  return {
      waits(
          "late_input_on_a_nonblocking_pipe",
          {.input = {{"212"}}, .input_nonblocking = true, .input_pause = 500ms},
          "100"),
      // The input left open after it, until the program ends: the answer
      // cannot wait for its end.
      waits("late_line_on_a_nonblocking_pipe_left_open",
            {.input = {{"212\n"}},
             .close_input_at_end = false,
             .input_nonblocking = true,
             .input_pause = 300ms,
             .time_limit = 30s},
            "100"),
      waits("one_byte_at_a_time",
            {.input = {{"2"}, {"1"}, {"2"}}, .input_pause = 150ms}, "100"),
      waits("one_byte_at_a_time_nonblocking",
            {.input = {{"2"}, {"1"}, {"2"}},
             .input_nonblocking = true,
             .input_pause = 150ms},
            "100"),
      waits("a_one_byte_input", {.input = {{"5"}}}, "-15"),
      // No descriptor to spare for a pipe of its own: the pipe is read in
      // blocks.
      waits("no_descriptor_to_spare",
            {.input = {{"212\nrest\n"}}, .open_files_limit = 3}, "100"),
      waits("a_late_one_byte_input",
            {.input = {{"5"}}, .input_nonblocking = true, .input_pause = 300ms},
            "-15"),
      waits("a_full_nonblocking_output_drained_later",
            {.input = {{"212"}},
             .output = output_target::full_nonblocking_pipe,
             .drain_delay = 500ms},
            "100")};
}
const std::vector<process_test::ParamType> descriptors_table =
    descriptors_rows();
INSTANTIATE_TEST_SUITE_P(descriptors, process_test,
                         testing::ValuesIn(descriptors_table), case_name);

// It answers as soon as a byte has ended the number: it never waits for
// more input once it has what it needs. A terminal in canonical mode
// passes the Enter key on as a line feed.
process_case answers_at_once(std::string name, input_source source,
                             std::string typed) {
  return {.name = std::move(name),
          .given = {.input = {{std::move(typed)}},
                    .source = source,
                    .close_input_at_end = false,
                    .time_limit = 20s,
                    .type_when_read_waits = true},
          .expected = {.output = "37.7778"}};
}

std::vector<process_case> prompt_answers_rows() {
  return {answers_at_once("a_pipe", input_source::pipe, "100\n"),
          answers_at_once("a_terminal", input_source::terminal, "100\r"),
          // No datagram ends the input: the number's own stop
          // byte must do.
          process_case{.name = "a_lone_datagram",
                       .given = {.input = {{"100\n"}},
                                 .source = input_source::datagram_socket,
                                 .time_limit = 20s},
                       .expected = {.output = "37.7778"}}};
}
const std::vector<process_test::ParamType> prompt_answers_table =
    prompt_answers_rows();
INSTANTIATE_TEST_SUITE_P(prompt_answers, process_test,
                         testing::ValuesIn(prompt_answers_table), case_name);

// On a seekable input the program leaves the offset at the byte that
// stopped the number, for whoever reads the input next. Untranslated on
// Windows: a text-mode read would count CR LF as one.
process_case leaves_a_file_at(std::string text, off_t offset,
                              std::string output) {
  return {.given = {.input = {{std::move(text)}}, .source = input_source::file},
          .expected = {.output = std::move(output), .offset_left = offset}};
}

std::vector<process_case> file_offsets_rows() {
  return {leaves_a_file_at("  100 rest", 5, "37.7778"),
          leaves_a_file_at("abc", 0, "-17.7778"),
          leaves_a_file_at("12e+x", 4, "-17.7778"),
          leaves_a_file_at(" \t\n ", 4, "-17.7778"),
          leaves_a_file_at("", 0, "-17.7778"),
          leaves_a_file_at("212", 3, "100"),
          leaves_a_file_at("212\n32\n", 3, "100"),
          leaves_a_file_at("212\r\nrest\r\n", 3, "100"),
          leaves_a_file_at("-40" + std::string(200'000, 'x'), 3, "-40"),
          leaves_a_file_at(std::string(100'000, ' ') + "212 ", 100'003, "100")};
}
const std::vector<process_test::ParamType> file_offsets_table =
    file_offsets_rows();
INSTANTIATE_TEST_SUITE_P(file_offsets, process_test,
                         testing::ValuesIn(file_offsets_table), case_name);

#ifndef PROGRAM_IS_SANITIZED
// Direct I/O reads only into memory aligned to the page, and only from
// offsets aligned to the device's blocks: a file entered past one is read
// from the block's start, and left just after the number all the same.
// Under AddressSanitizer the block keeps the usual alignment, so that its
// red zone shows a read past its end: these rows are for the optimised
// build.
process_case reads_a_direct_file(std::string name, std::string text,
                                 off_t start, std::string output,
                                 off_t offset_left) {
  return {
      .name = std::move(name),
      .given = {.input = {{std::move(text)}},
                .source = input_source::direct_file,
                .input_start = start},
      .expected = {.output = std::move(output), .offset_left = offset_left}};
}

std::vector<process_case> direct_files_rows() {
  return {reads_a_direct_file("from_the_start", "212\nrest\n", 0, "100", 3),
          reads_a_direct_file("entered_inside_a_block", "abc212\nrest", 3,
                              "100", 6),
          reads_a_direct_file("entered_at_its_end", "abc", 3, "-17.7778", 3),
          // The number ends with the file: the offset is left at its end,
          // just inside the next block, or just past the first byte.
          reads_a_direct_file("entered_at_the_last_byte_of_a_block",
                              std::string(4095, 'x') + "5", 4095, "-15", 4096),
          reads_a_direct_file("entered_at_its_second_byte", "x5", 1, "-15", 2),
          reads_a_direct_file(
              "entered_past_a_block_before_long_padding",
              std::string(4097, 'x') + std::string(300'000, ' ') + "212\n",
              4097, "100", 4097 + 300'000 + 3)};
}
const std::vector<process_test::ParamType> direct_files_table =
    direct_files_rows();
INSTANTIATE_TEST_SUITE_P(direct_files, process_test,
                         testing::ValuesIn(direct_files_table), case_name);
#endif

// What the next reader of the input gets: all that follows the byte that
// stopped the number, as a file leaves it, from an input that the program
// looks at before it takes; from one that it cannot look at, what its
// first bytes, taken one read each, leave, and past those nothing of the
// last block read. A message socket is read a whole message at a time:
// the messages after the number's stay.
process_case hands_on(std::string name, input_source source,
                      std::vector<input_piece> input, std::string output,
                      std::string next_reader_gets,
                      std::string reader_before = {},
                      bool needs_peek_offset = false) {
  return {.name = std::move(name),
          .given = {.input = std::move(input),
                    .source = source,
                    // A terminal stays open, as the user's does.
                    .close_input_at_end = source != input_source::terminal,
                    .time_limit = 20s,
                    .type_when_read_waits = source == input_source::terminal},
          .reader_before = std::move(reader_before),
          .expected = {.output = std::move(output),
                       .next_reader_gets = std::move(next_reader_gets)},
          .needs_peek_offset = needs_peek_offset};
}

// What `cat` after the program gets of an input that Linux looks at first.
process_case leaves_as_a_file(std::string name, run_request given,
                              std::string output, std::string left) {
  given.time_limit = 20s;
  return {.name = std::move(name),
          .given = std::move(given),
          .next_reader = "cat",
          .expected = {.output = std::move(output),
                       .next_reader_gets = std::move(left)},
          .only_on = target_system::linux_kernel};
}

process_case read_next_by(std::string next_reader, process_case c) {
  c.next_reader = std::move(next_reader);
  return c;
}

// A row of a Windows pipe, whose first bytes are taken singly.
process_case on_windows(process_case c) {
  c.only_on = target_system::windows;
  return c;
}

// A run of `c` as long as the bytes taken singly, less `short_by`.
std::string run_of_singly_taken(char c, std::size_t short_by) {
  std::string run(promised::bytes_taken_singly - short_by, c);
  return run;
}

// A typed line, and one more for the next reader where the first leaves
// nothing: the terminal stays open, and a read of it waits for a line.
std::vector<input_piece> typed(std::string line) {
  return {{std::move(line) + "\rmore\r"}};
}

std::vector<process_case> next_readers_rows() {
  return {
      leaves_as_a_file("the_line_end_after_a_line",
                       {.input = {{"212\nrest\n"}}}, "100", "\nrest\n"),
      leaves_as_a_file("the_space_after_a_number", {.input = {{"212 32\n"}}},
                       "100", " 32\n"),
      // A stop byte at an odd place, after one at an even place.
      leaves_as_a_file("the_space_before_a_word", {.input = {{"50 degrees\n"}}},
                       "10", " degrees\n"),
      leaves_as_a_file("the_stop_byte_and_the_rest_of_a_pipe",
                       {.input = {{"212\nthe rest\nmore\n"}}}, "100",
                       "\nthe rest\nmore\n"),
      // Whatever the length before the number: bash makes a here-string
      // this long a file, and a shorter one a pipe, which now leave the
      // same.
      // A pipe is not taken for one of packets because its first write is
      // of one byte.
      leaves_as_a_file("a_line_that_comes_late",
                       {.input = {{"2"}, {"12\nrest\n"}}, .input_pause = 300ms},
                       "100", "\nrest\n"),
      // The next reader shares the non-blocking pipe, where a read past
      // what waits fails: it takes no more than the bytes left.
      read_next_by(
          "head -c 6",
          leaves_as_a_file("a_line_that_comes_late_to_a_nonblocking_pipe",
                           {.input = {{"2"}, {"12\nrest\n"}},
                            .input_nonblocking = true,
                            .input_pause = 300ms},
                           "100", "\nrest\n")),
      leaves_as_a_file("blanks_of_a_long_here_string",
                       {.input = {{std::string(70'000, ' ') + "212\nrest"}}},
                       "100", "\nrest"),
      // Longer than a pipe holds: what was used is taken as it goes, so
      // that the writer is never held.
      leaves_as_a_file(
          "zeros_past_a_block",
          {.input = {{std::string(3 * promised::read_block_size, '0') +
                      "212 rest\n"}}},
          "100", " rest\n"),
      // A pipe holds 64 KiB: the number's second byte is in the next look.
      leaves_as_a_file(
          "a_number_across_a_full_pipe",
          {.input = {{std::string(65'535, ' ') + "21"}, {"2\nrest\n"}}}, "100",
          "\nrest\n"),
      on_windows(hands_on("a_line_after_a_line", input_source::pipe,
                          {{"212\nrest\n"}}, "100", "rest\n")),
      on_windows(hands_on("a_number_after_a_space", input_source::pipe,
                          {{"212 32\n"}}, "100", "32\n")),
      hands_on("the_rest_of_a_typed_line", input_source::terminal,
               {{"100 rest\r"}}, "37.7778", "rest\n"),
      // A stop byte at an odd place, after one at an even place.
      on_windows(hands_on("a_word_after_a_number", input_source::pipe,
                          {{"50 degrees\n"}}, "10", "degrees\n")),
      hands_on("a_typed_word_after_a_number", input_source::terminal,
               {{"50 degrees\r"}}, "10", "degrees\n"),
      // A file takes back the byte that ended the number too, whatever
      // offset it was handed over at.
      hands_on("a_file", input_source::file, {{"212\nrest\n"}}, "100", "\n"),
      // The next command gets all that follows the stop byte, not only
      // a line.
      process_case{.name = "the_rest_of_a_file_to_the_next_command",
                   .given = {.input = {{"212\nthe rest\nmore\n"}},
                             .source = input_source::file},
                   .next_reader = "cat",
                   .expected = {.output = "100",
                                .next_reader_gets = "\nthe rest\nmore\n"}},
      on_windows(
          process_case{.name = "the_rest_of_a_pipe_to_the_next_command",
                       .given = {.input = {{"212\nthe rest\nmore\n"}}},
                       .next_reader = "cat",
                       .expected = {.output = "100",
                                    .next_reader_gets = "the rest\nmore\n"}}),
      hands_on("a_file_entered_past_its_start", input_source::file,
               {{"x212\nrest\n"}}, "100", "\n", "head -c 1 >/dev/null; "),
      // The stop byte is the last taken singly; then the first past them,
      // which a read of the rest of the line takes.
      hands_on("the_stop_byte_the_last_typed_singly", input_source::terminal,
               typed(run_of_singly_taken('0', 4) + "212 rest"), "100",
               "rest\n"),
      hands_on("the_stop_byte_the_first_past_those_typed_singly",
               input_source::terminal,
               typed(run_of_singly_taken('0', 3) + "212 rest"), "100",
               "more\n"),
      on_windows(hands_on(
          "the_stop_byte_the_last_taken_singly", input_source::pipe,
          {{run_of_singly_taken('0', 4) + "212\nrest\n"}}, "100", "rest\n")),
      on_windows(hands_on(
          "the_stop_byte_the_first_past_those_taken_singly", input_source::pipe,
          {{run_of_singly_taken(' ', 3) + "212 rest\n"}}, "100", "")),
      // Past them a pipe is read in blocks, not in a console's lines.
      on_windows(hands_on("a_block_past_the_bytes_taken_singly",
                          input_source::pipe,
                          {{run_of_singly_taken(' ', 0) + "      212 " +
                            std::string(30'000, 'x') + "\n"}},
                          "100", "")),
      on_windows(hands_on("past_the_bytes_taken_singly", input_source::pipe,
                          {{run_of_singly_taken('0', 0) + "212\nrest\n"}},
                          "100", "")),
      leaves_as_a_file(
          "a_stream_socket",
          {.input = {{"212\nrest\n"}}, .source = input_source::stream_socket},
          "100", "\nrest\n"),
      leaves_as_a_file("a_stream_socket_written_in_pieces",
                       {.input = {{"2"}, {"1"}, {"2"}, {"\nrest\n"}},
                        .source = input_source::stream_socket},
                       "100", "\nrest\n"),
      hands_on("a_message_after_a_message", input_source::seqpacket_socket,
               {{"212\n"}, {"rest\n"}}, "100", "rest\n"),
      hands_on("a_number_over_two_messages", input_source::seqpacket_socket,
               {{"21"}, {"2\n"}, {"rest\n"}}, "100", "rest\n"),
      // No datagram ends the input: the number's own must end it.
      hands_on("a_datagram_after_a_datagram", input_source::datagram_socket,
               {{"212\n"}, {"rest\n"}}, "100", "rest\n"),
      // A message longer than a block is read whole, and taken whole.
      hands_on("a_message_of_two_blocks", input_source::seqpacket_socket,
               {{std::string(2 * promised::read_block_size, ' ') + "212\n"},
                {"rest\n"}},
               "100", "rest\n", "", true),
      hands_on("zeros_of_a_message_past_a_block",
               input_source::seqpacket_socket,
               {{std::string(promised::read_block_size + 10, '0') + "212\n"},
                {"rest\n"}},
               "100", "rest\n", "", true),
      hands_on(
          "a_datagram_past_a_block", input_source::datagram_socket,
          {{std::string(promised::read_block_size, ' ') + "212\n"}, {"rest\n"}},
          "100", "rest\n", "", true),
      // An empty message carries no bytes, and is no end.
      hands_on("an_empty_message_first", input_source::seqpacket_socket,
               {{""}, {"212\n"}, {"rest\n"}}, "100", "rest\n"),
      hands_on("an_empty_message_inside_the_number",
               input_source::seqpacket_socket,
               {{"21"}, {""}, {"2\n"}, {"rest\n"}}, "100", "rest\n"),
      hands_on("an_empty_datagram_first", input_source::datagram_socket,
               {{""}, {"212\n"}, {"rest\n"}}, "100", "rest\n"),
      hands_on("an_empty_datagram_inside_the_number",
               input_source::datagram_socket,
               {{"21"}, {""}, {"2\n"}, {"rest\n"}}, "100", "rest\n"),
      // A pipe made for packets gives one write a read, and drops what a
      // read does not take of it.
      hands_on("a_packet_after_a_packet", input_source::packet_pipe,
               {{"212\n"}, {"rest\n"}}, "100", "rest\n"),
      hands_on("a_number_over_two_packets", input_source::packet_pipe,
               {{"21"}, {"2\n"}, {"rest\n"}}, "100", "rest\n"),
      hands_on("a_packet_of_one_byte_first", input_source::packet_pipe,
               {{"2"}, {"12\n"}, {"rest\n"}}, "100", "rest\n"),
      // Messages need no FIONREAD where none is empty.
      hands_on("a_number_over_two_messages_without_fionread",
               input_source::seqpacket_socket, {{"2"}, {"12\n"}, {"rest\n"}},
               "100", "rest\n", fionread_refused),
      // Where the system will not tell a socket's kind, a peek shows it.
      hands_on("a_message_socket_of_untold_kind",
               input_source::seqpacket_socket, {{"212\n"}, {"rest\n"}}, "100",
               "rest\n", getsockopt_refused),
      process_case{
          .name = "a_stream_socket_of_untold_kind",
          .given = {.input = {{"212\nrest\n"}},
                    .source = input_source::stream_socket,
                    .time_limit = 20s},
          .reader_before = getsockopt_refused,
          .next_reader = "cat",
          .expected = {.output = "100", .next_reader_gets = "\nrest\n"}}};
}
const std::vector<process_test::ParamType> next_readers_table =
    next_readers_rows();
INSTANTIATE_TEST_SUITE_P(next_readers, process_test,
                         testing::ValuesIn(next_readers_table), case_name);

// A message socket gives each message whole, taken as soon as the number
// reaches it, so that no writer waits on what the program has seen: the
// message that holds the number's end is taken whole, even where the stop
// byte begins it, and those after it are left for a plain read.
process_case takes_messages(std::string name, run_request given,
                            std::string output, std::string left,
                            bool needs_peek_offset = false) {
  given.time_limit = 20s;
  return {
      .name = std::move(name),
      .given = std::move(given),
      .expected = {.output = std::move(output), .input_left = std::move(left)},
      .needs_peek_offset = needs_peek_offset};
}

run_request messages(std::vector<input_piece> input,
                     input_source source = input_source::seqpacket_socket) {
  return {.input = std::move(input), .source = source};
}

// A caller's peek offset, none where empty, and where the program leaves
// it: where the system's own reads of the messages it took would.
process_case leaves_peek_offset(std::string name, std::optional<int> callers,
                                int left,
                                std::vector<input_piece> input = {{"212\n"},
                                                                  {"rest\n"}},
                                bool needs_peek_offset = false) {
  return {.name = std::move(name),
          .given = {.input = std::move(input),
                    .source = input_source::seqpacket_socket,
                    .peek_offset = callers,
                    .time_limit = 20s},
          .expected = {.output = "100",
                       .peek_offset_left = left,
                       .input_left = "rest\n"},
          .needs_peek_offset = needs_peek_offset};
}

// The same on a stream socket holding "212\nrest\n", which leaves the stop
// byte.
process_case leaves_stream_peek_offset(std::string name, int callers,
                                       int left) {
  process_case c =
      leaves_peek_offset(std::move(name), callers, left, {{"212\nrest\n"}});
  c.given.source = input_source::stream_socket;
  c.expected.input_left = "\nrest\n";
  return c;
}

std::vector<process_case> message_takes_rows() {
  const std::string long_blanks(2 * promised::read_block_size, ' ');
  return {
      // More messages than the socket has room for before the number ends.
      takes_messages("more_messages_than_the_socket_holds",
                     messages({{"0", 100'000}, {"212\n"}, {"rest\n"}}), "100",
                     "rest\n"),
      takes_messages("more_datagrams_than_the_socket_holds",
                     messages({{" ", 100'000}, {"212\n"}, {"rest\n"}},
                              input_source::datagram_socket),
                     "100", "rest\n"),
      // The peer's going ends the number at once.
      takes_messages("the_end_right_after_the_number", messages({{"212"}}),
                     "100", ""),
      takes_messages("a_number_ending_in_its_second_message",
                     messages({{"2"}, {"12\n"}, {"rest\n"}}), "100", "rest\n"),
      takes_messages("a_stop_byte_beginning_a_message",
                     messages({{"2"}, {"12"}, {"rest\n"}}), "100", ""),
      takes_messages("an_empty_message_inside_the_number_then_the_end",
                     messages({{"21"}, {""}, {"2"}}), "100", ""),
      takes_messages("a_line_end_in_a_message_of_its_own",
                     messages({{"212"}, {"\n"}, {"rest\n"}}), "100", "rest\n"),
      takes_messages("an_empty_message_before_the_line_end",
                     messages({{"212"}, {""}, {"\n"}}), "100", ""),
      // A message longer than a block that the number ends in is taken
      // whole at the end.
      takes_messages("a_number_ending_in_a_long_message",
                     messages({{"212" + long_blanks}, {"rest"}}), "100", "rest",
                     true),
      leaves_peek_offset("no_peek_offset_stays_none", {}, -1),
      leaves_peek_offset("a_peek_offset_at_the_first_byte_stays", 0, 0),
      leaves_peek_offset("a_peek_offset_inside_the_message_taken", 2, 0),
      leaves_peek_offset("a_peek_offset_past_the_message_taken", 10, 6),
      // A long message is looked at with a peek offset of the program's
      // own, which it then takes away.
      leaves_peek_offset("no_peek_offset_after_a_long_message", {}, -1,
                         {{long_blanks + "212\n"}, {"rest\n"}}, true),
      // A stream's peek offset moves back by each byte taken, and the stop
      // byte is left.
      leaves_stream_peek_offset(
          "a_stream_socket_with_a_peek_offset_inside_the_number", 2, 0),
      leaves_stream_peek_offset(
          "a_stream_socket_with_a_peek_offset_past_the_number", 7, 4),
      // A writer that comes late is waited for, without spinning.
      takes_messages("messages_that_come_late",
                     {.input = {{"212\n"}, {"rest\n"}},
                      .source = input_source::seqpacket_socket,
                      .input_pause = 300ms},
                     "100", "rest\n"),
      takes_messages("packets_that_come_late_to_a_nonblocking_pipe",
                     {.input = {{"212\n"}, {"rest\n"}},
                      .source = input_source::packet_pipe,
                      .input_nonblocking = true,
                      .input_pause = 300ms},
                     "100", "rest\n"),
      takes_messages("a_stream_socket_whose_line_comes_late",
                     {.input = {{"2"}, {"12\nrest\n"}},
                      .source = input_source::stream_socket,
                      .input_pause = 300ms},
                     "100", "\nrest\n")};
}
const std::vector<process_test::ParamType> message_takes_table =
    message_takes_rows();
INSTANTIATE_TEST_SUITE_P(message_takes, process_test,
                         testing::ValuesIn(message_takes_table), case_name);

// Tens of millions of digits through a pipe, while the program may map far
// less memory than the input holds; and a stack of 16 KiB, which is enough
// for a static C program, and for this one.
constexpr std::size_t many_digits = 50'000'000;
constexpr std::size_t gigabyte = std::size_t{1} << 30;

process_case in_bounded_memory(std::string name, std::vector<input_piece> input,
                               std::string output) {
  return {
      .name = std::move(name),
      .given = {.input = std::move(input), .address_space_limit = 16U << 20},
      .expected = {.output = std::move(output)}};
}

std::vector<process_case> limits_rows() {
  return {
      in_bounded_memory("long_integer_part",
                        {{"212"}, {"0", many_digits}, {"e-50000000\n"}}, "100"),
      in_bounded_memory("long_fraction_leading_zeros",
                        {{"0."}, {"0", many_digits}, {"212e50000003 rest"}},
                        "100"),
      in_bounded_memory("long_exponent", {{"2.12e"}, {"0", many_digits}, {"2"}},
                        "100"),
      in_bounded_memory("many_leading_spaces", {{" ", many_digits}, {"-40"}},
                        "-40"),
      in_bounded_memory("overflowing", {{"1"}, {"0", many_digits}}, "inf"),
      in_bounded_memory("a_gigabyte_of_one_digit", {{"7", gigabyte}}, "inf"),
      in_bounded_memory("a_gigabyte_of_leading_zeros",
                        {{"-"}, {"0", gigabyte}, {"40"}}, "-40"),
      in_bounded_memory("gigabytes_after_the_number",
                        {{"212\n"}, {"anything ", 4 * gigabyte / 9}}, "100"),
      process_case{.name = "a_small_stack",
                   .given = {.input = {{std::string(100'000, '0') + "212\n"}},
                             .stack_limit = 16 * 1024},
                   .expected = {.output = "100"}}};
}
const std::vector<process_test::ParamType> limits_table = limits_rows();
INSTANTIATE_TEST_SUITE_P(limits, process_test, testing::ValuesIn(limits_table),
                         case_name);

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The program's own calls are those on the standard descriptors.
std::string own_call_prefix(const std::string& call) {
  if (call == "write") return "write(1,";
  if (call == "close") return "close(1)";
  if (call == "poll") return "poll([{fd=";
  if (call == "pipe2") return "pipe2(";
  // FIONREAD is asked of the program's own pipe as well.
  if (call == "ioctl") return "ioctl(";
  return call + "(0,";
}

// Runs the program under strace, which records its calls and can make them
// fail.
class traced_program_test : public testing::Test {
 protected:
  void SetUp() override {
    if (launcher() != nullptr)
      GTEST_SKIP()
          << "faults go into the program's own calls, not a launcher's";
    strace_ = find_on_path("strace");
    const bool usable =
        !strace_.empty() &&
        run_program({strace_, "-o", "/dev/null", "/bin/true"}, {})
                .exit_status == 0;
    if (usable) return;
    if (under_ci())
      FAIL() << "strace is missing or cannot trace; scripts/install-deps "
                "installs it";
    GTEST_SKIP() << "strace is missing or cannot trace here";
  }

  run_result run_traced(const std::vector<std::string>& options,
                        const named_temporary_file& log, run_request request) {
    const std::string traced =
        "trace=read,write,poll,close,getsockopt,setsockopt,recvmsg,ioctl,"
        "pipe2,tee,lseek,fcntl";
    std::vector<std::string> command = {strace_, "-o", log.path(), "-e",
                                        traced};
    command.insert(command.end(), options.begin(), options.end());
    for (const std::string& word : program_command()) command.push_back(word);
    // LeakSanitizer cannot work under ptrace; the untraced runs keep it.
    request.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
#ifdef PROGRAM_COUNTS_COVERAGE
    // A fault aimed at the program's calls strikes gcov's too, as it merges
    // its counts into their files at exit, and would spoil the suite's:
    // each traced run counts in a folder of its own, which
    // tests/coverage.sh merges into them.
    std::string counts = TRACED_RUN_COUNTS "/run-XXXXXX";
    (void)mkdir(TRACED_RUN_COUNTS, 0755);
    if (mkdtemp(counts.data()) == nullptr)
      ADD_FAILURE() << "no folder for a traced run's counts in "
                    << TRACED_RUN_COUNTS;
    request.environment.emplace_back("GCOV_PREFIX", counts);
#endif
    // A run that waits for what never comes fails soon.
    request.time_limit = std::chrono::seconds(30);
    return run_program(command, request);
  }

 private:
  std::string strace_;
};

// The sizes that the program's reads of standard input asked for, in
// order, from strace's lines such as `read(0, "2", 1)   = 1`.
std::vector<std::string> standard_input_read_sizes(const std::string& trace) {
  std::vector<std::string> sizes;
  for (const std::string& line : lines_of(trace)) {
    const std::size_t result = line.rfind(" = ");
    if (!starts_with(line, "read(0,") || result == std::string::npos) continue;
    const std::size_t end = line.rfind(')', result);
    const std::size_t start = line.rfind(", ", end) + 2;
    sizes.push_back(line.substr(start, end - start));
  }
  return sizes;
}

// Past the bytes taken singly a read asks for a whole block, so that long
// input costs one call a block, on a terminal as on a file.
TEST_F(traced_program_test, asks_for_a_block_past_the_bytes_taken_singly) {
  const named_temporary_file log;
  const run_result result = run_traced(
      {}, log,
      {.input = {{std::string(promised::bytes_taken_singly + 6, ' ') + "212 " +
                  std::string(3'000, 'x') + "\r"}},
       .source = input_source::terminal,
       .close_input_at_end = false,
       .time_limit = 20s,
       .type_when_read_waits = true});
  EXPECT_EQ(result.standard_output, "100");
  const std::vector<std::string> sizes = standard_input_read_sizes(log.text());
  ASSERT_GT(sizes.size(), promised::bytes_taken_singly) << log.text();
  for (std::size_t read = 0; read < promised::bytes_taken_singly; ++read)
    EXPECT_EQ(sizes[read], "1") << "read " << read + 1;
  EXPECT_EQ(sizes[promised::bytes_taken_singly],
            std::to_string(promised::read_block_size));
}

class fault_injection_test : public traced_program_test,
                             public testing::WithParamInterface<process_case> {
 protected:
  // A dynamically linked program, such as a sanitized one, makes calls of
  // its own loader and runtime first; a fault aims past them, counted in
  // one run without faults.
  std::vector<std::string> injection_options(const process_case& c) {
    const named_temporary_file log;
    run_traced({}, log, c.given);
    const std::vector<std::string> calls = lines_of(log.text());
    std::vector<std::string> options;
    for (const injected_fault& fault : c.faults) {
      const int skipped = calls_before_own(calls, fault.call);
      options.emplace_back("-e");
      const std::string later =
          fault.last == injected_fault::every_later
              ? "+"
              : ".." + std::to_string(skipped + fault.last);
      options.push_back("inject=" + fault.call + ":" + fault.injection() +
                        ":when=" + std::to_string(skipped + fault.first) +
                        later);
    }
    return options;
  }

 private:
  static int calls_before_own(const std::vector<std::string>& calls,
                              const std::string& call) {
    int count = 0;
    for (const std::string& line : calls) {
      if (starts_with(line, own_call_prefix(call))) break;
      count += starts_with(line, call + "(") ? 1 : 0;
    }
    return count;
  }
};

TEST_P(fault_injection_test, retries_or_fails_as_it_should) {
  const process_case& c = GetParam();
  if (fails_for_fields_passed_over(c, table_driver::injects_faults)) return;
  if (const auto reason = why_not_here(c)) GTEST_SKIP() << *reason;
  // A sanitizer's runtime does not always make the same calls before the
  // program's own, so a fault counted past them may strike one of the
  // runtime's instead; such a run proves nothing, and is made again.
  constexpr int attempts = 3;
  for (int attempt = 1;; ++attempt) {
    const named_temporary_file log;
    const run_result result = run_traced(injection_options(c), log, c.given);
    const std::vector<std::string> lines = lines_of(log.text());
    const auto struck = [&](const injected_fault& fault) {
      return std::count_if(
          lines.begin(), lines.end(), [&](const std::string& line) {
            return starts_with(line, own_call_prefix(fault.call)) &&
                   fault.struck(line);
          });
    };
    // A fault on every later call strikes as many as the program makes.
    const auto expected_strikes = [&](const injected_fault& fault) {
      return fault.last == injected_fault::every_later
                 ? std::max<std::ptrdiff_t>(struck(fault), 1)
                 : fault.last - fault.first + 1;
    };
    const bool all_struck = std::all_of(
        c.faults.begin(), c.faults.end(), [&](const injected_fault& fault) {
          return struck(fault) == expected_strikes(fault);
        });
    if (!all_struck && attempt < attempts) continue;
    expect_as_expected(c.expected, {result, ""});
    for (const injected_fault& fault : c.faults) {
      EXPECT_EQ(struck(fault), expected_strikes(fault))
          << fault.call << " " << fault.error << " in:\n"
          << log.text();
    }
    return;
  }
}

// A fault, on "212" through a pipe unless `given` says otherwise, and
// what the program then gives.
process_case under_fault(std::string name, std::vector<injected_fault> faults,
                         expected_run expected,
                         run_request given = {.input = {{"212"}}}) {
  return {.name = std::move(name),
          .given = std::move(given),
          .faults = std::move(faults),
          .expected = std::move(expected)};
}

const expected_run converted = {.output = "100"};

expected_run failed_reading(const std::string& words) {
  return {.error = read_error(words), .status = 1};
}

expected_run failed_writing(const std::string& words,
                            const std::string& output = "") {
  return {.output = output, .error = write_error(words), .status = 1};
}

std::vector<process_case> calls_rows() {
  return {
      under_fault("read_interrupted", {{"read", "EINTR"}}, converted),
      under_fault("read_interrupted_three_times", {{"read", "EINTR", 1, 3}},
                  converted),
      under_fault("read_not_ready", {{"read", "EAGAIN"}}, converted),
      under_fault("poll_interrupted", {{"read", "EAGAIN"}, {"poll", "EINTR"}},
                  converted),
      under_fault("read_failing", {{"read", "EIO"}},
                  failed_reading("Input/output error")),
      // The digits before the failure are not the number.
      under_fault("read_failing_after_part_of_the_number",
                  {{"read", "EIO", 2, 2}}, failed_reading("Input/output error"),
                  {.input = {{"212"}}, .source = input_source::file}),
      // A failed read ends the input: nothing more is asked of it.
      under_fault("every_read_failing_after_the_first",
                  {{"read", "EIO", 2, injected_fault::every_later}},
                  failed_reading("Input/output error"),
                  {.input = {{"212"}}, .source = input_source::file}),
      // A hang-up is no readiness: after it, one more read names the
      // failure. A pipe that cannot be looked at is read.
      under_fault("read_not_ready_after_a_hang_up",
                  {{"tee", "ENOSYS", 1, injected_fault::every_later},
                   {"read", "EAGAIN", 1, injected_fault::every_later}},
                  failed_reading("Resource temporarily unavailable"), {}),
      // A pipe is looked at with tee, which waits as a read does.
      under_fault("tee_interrupted", {{"tee", "EINTR"}}, converted),
      under_fault("tee_not_ready", {{"tee", "EAGAIN"}}, converted,
                  {.input = {{"212"}}, .input_nonblocking = true}),
      // The take is compared with the look: bytes that another reader
      // took in between are not the number's.
      under_fault("a_take_of_other_bytes_than_the_look", {{"read", "retval=3"}},
                  failed_reading("Input/output error"),
                  {.input = {{"212\nrest\n"}}}),
      under_fault("a_take_of_fewer_bytes_than_the_look", {{"read", "retval=0"}},
                  failed_reading("Input/output error"),
                  {.input = {{"212\nrest\n"}}}),
      under_fault(
          "a_take_from_a_stream_socket_of_other_bytes",
          {{"recvmsg", "retval=3", 2, 2}}, failed_reading("Input/output error"),
          {.input = {{"212\nrest\n"}}, .source = input_source::stream_socket}),
      // Without FIONREAD a packet cannot be told from a stream: the pipe
      // is read in blocks, a packet a read.
      under_fault("fionread_refused_on_a_packet_pipe",
                  {{"ioctl", "EINVAL", 1, injected_fault::every_later}},
                  {.output = "100", .input_left = "rest\n"},
                  {.input = {{"212\n"}, {"rest\n"}},
                   .source = input_source::packet_pipe}),
      under_fault("poll_failing_while_reading",
                  {{"read", "EAGAIN"}, {"poll", "ENOMEM"}},
                  failed_reading("Cannot allocate memory")),
      under_fault("poll_failing_while_writing",
                  {{"write", "EAGAIN"}, {"poll", "ENOMEM"}},
                  failed_writing("Cannot allocate memory")),
      // Errors that a file system reports only when the file is closed.
      under_fault("close_failing", {{"close", "EIO"}},
                  failed_writing("Input/output error", "100")),
      // A FUSE file system reports a failed flush as EPERM.
      under_fault("close_not_permitted", {{"close", "EPERM"}},
                  failed_writing("Operation not permitted", "100")),
      under_fault("close_finding_no_space", {{"close", "ENOSPC"}},
                  failed_writing("No space left on device", "100")),
      // Linux has closed the descriptor all the same.
      under_fault("close_interrupted", {{"close", "EINTR"}}, converted),
      under_fault("read_not_permitted", {{"read", "EPERM"}},
                  failed_reading("Operation not permitted")),
      under_fault("write_interrupted", {{"write", "EINTR"}}, converted),
      under_fault("write_not_ready", {{"write", "EAGAIN"}}, converted),
      under_fault("write_not_ready_twice", {{"write", "EAGAIN", 1, 2}},
                  converted),
      // When poll has seen no room, one more write names the failure.
      under_fault("write_not_ready_after_poll_saw_no_room",
                  {{"write", "EAGAIN", 1, 2}, {"poll", "retval=1"}},
                  failed_writing("Resource temporarily unavailable")),
      // A write that takes one byte: the rest goes in the next.
      under_fault("write_partial", {{"write", "retval=1"}}, {.output = "00"}),
      under_fault("write_taking_nothing", {{"write", "retval=0"}},
                  failed_writing("Input/output error")),
      under_fault("write_failing", {{"write", "EIO"}},
                  failed_writing("Input/output error")),
      // Without a peek offset a message longer than the block cannot be
      // read whole: it is refused, not converted in part.
      under_fault("a_long_message_without_a_peek_offset",
                  {{"setsockopt", "ENOPROTOOPT"}},
                  failed_reading("Message too long"),
                  {.input = {{std::string(2 * promised::read_block_size, ' ') +
                              "212\n"}},
                   .source = input_source::seqpacket_socket}),
      under_fault("a_short_message_without_a_peek_offset",
                  {{"getsockopt", "ENOPROTOOPT", 2, 2}}, converted,
                  {.input = {{"212\n"}, {"rest\n"}},
                   .source = input_source::seqpacket_socket}),
      // A message of a whole block is read at once; one byte more needs
      // a peek offset.
      under_fault("a_message_of_a_block_where_no_peek_offset_is_told",
                  {{"getsockopt", "ENOPROTOOPT", 2, 2}}, converted,
                  {.input = {{std::string(promised::read_block_size - 4, ' ') +
                              "212\n"}},
                   .source = input_source::seqpacket_socket}),
      under_fault("a_message_a_byte_past_a_block_where_no_peek_offset_is_told",
                  {{"getsockopt", "ENOPROTOOPT", 2, 2}},
                  failed_reading("Message too long"),
                  {.input = {{std::string(promised::read_block_size - 3, ' ') +
                              "212\n"}},
                   .source = input_source::seqpacket_socket}),
      under_fault("a_long_message_where_no_peek_offset_is_told",
                  {{"getsockopt", "ENOPROTOOPT", 2, 2}},
                  failed_reading("Message too long"),
                  {.input = {{std::string(2 * promised::read_block_size, ' ') +
                              "212\n"}},
                   .source = input_source::seqpacket_socket}),
      // A sandbox may refuse to tell a socket's kind, and its peek offset:
      // a peek shows messages.
      under_fault("socket_kind_refused_on_messages",
                  {{"getsockopt", "EPERM", 1, injected_fault::every_later}},
                  {.output = "-40", .input_left = "more"},
                  {.input = {{""}, {"  -4"}, {"0 x"}, {"more"}},
                   .source = input_source::seqpacket_socket}),
      // A first read that fails takes nothing, and leaves a caller's peek
      // offset as it was.
      under_fault("the_first_read_of_messages_failing", {{"recvmsg", "EIO"}},
                  {.error = read_error("Input/output error"),
                   .status = 1,
                   .peek_offset_left = 2,
                   .input_left = "212\nrest\n"},
                  {.input = {{"212\n"}, {"rest\n"}},
                   .source = input_source::seqpacket_socket,
                   .peek_offset = 2}),
      // Without FIONREAD an empty message is still no end while its
      // writer is there.
      under_fault("fionread_refused_on_an_empty_first_message",
                  {{"ioctl", "EINVAL", 1, injected_fault::every_later}},
                  {.output = "100", .input_left = "rest\n"},
                  {.input = {{""}, {"212\n"}, {"rest\n"}},
                   .source = input_source::seqpacket_socket,
                   .close_input_at_end = false}),
      // Each message is taken as the number reaches it; a failure then is
      // a read error too.
      under_fault("taking_the_messages_failing", {{"recvmsg", "EIO", 2, 2}},
                  failed_reading("Input/output error"),
                  {.input = {{"212\n"}, {"rest\n"}},
                   .source = input_source::seqpacket_socket}),
      // Only a file opened for direct I/O is read again from a block's
      // start after an EINVAL.
      under_fault("a_file_refusing_a_read", {{"read", "EINVAL"}},
                  failed_reading("Invalid argument"),
                  {.input = {{"212\n"}}, .source = input_source::file}),
      // A direct file entered inside a block is read again from the
      // block's start, which may fail too.
      under_fault("a_direct_file_failing_from_the_block_start",
                  {{"read", "EINVAL", 1, 2}},
                  failed_reading("Invalid argument"),
                  {.input = {{"abc212\n"}},
                   .source = input_source::direct_file,
                   .input_start = 3}),
      // A pipe that cannot be copied to be looked at is read in blocks: a
      // pipe made for packets gives a packet a read.
      under_fault("no_descriptor_for_a_copy_of_a_packet_pipe",
                  {{"pipe2", "EMFILE"}},
                  {.output = "100", .input_left = "rest\n"},
                  {.input = {{"212\n"}, {"rest\n"}},
                   .source = input_source::packet_pipe}),
      under_fault("tee_refused_on_a_packet_pipe",
                  {{"tee", "ENOSYS", 1, injected_fault::every_later}},
                  {.output = "100", .input_left = "rest\n"},
                  {.input = {{"212\n"}, {"rest\n"}},
                   .source = input_source::packet_pipe}),
      under_fault(
          "tee_refused_on_a_number_over_two_packets",
          {{"tee", "ENOSYS", 1, injected_fault::every_later}}, converted,
          {.input = {{"21"}, {"2\n"}}, .source = input_source::packet_pipe}),
      under_fault("no_descriptor_for_a_copy_of_a_stream_pipe",
                  {{"pipe2", "EMFILE"}}, converted,
                  {.input = {{"212\nrest\n"}}}),
      // A sandbox may refuse to tell a socket's kind.
      under_fault("socket_kind_refused_on_a_stream", {{"getsockopt", "EPERM"}},
                  converted,
                  {.input = {{"212\n"}, {"rest\n"}},
                   .source = input_source::stream_socket})};
}
const std::vector<fault_injection_test::ParamType> calls_table = calls_rows();
INSTANTIATE_TEST_SUITE_P(calls, fault_injection_test,
                         testing::ValuesIn(calls_table), case_name);

#ifndef PROGRAM_IS_SANITIZED
// A direct file entered past the start of a block, whose calls fail in
// turn: a read error, or the value with the offset just after it, never a
// value read from elsewhere. For the optimised build, as the direct files'
// rows are.
process_case under_fault_on_a_direct_file(std::string name,
                                          std::vector<injected_fault> faults,
                                          expected_run expected) {
  return under_fault(std::move(name), std::move(faults), std::move(expected),
                     {.input = {{std::string(100, 'x') + "212\nrest\n"}},
                      .source = input_source::direct_file,
                      .input_start = 100});
}

expected_run converted_leaving(off_t offset) {
  return {.output = "100", .offset_left = offset};
}

std::vector<process_case> direct_file_calls_rows() {
  return {under_fault_on_a_direct_file("no_fault", {}, converted_leaving(103)),
          under_fault_on_a_direct_file("flags_refused", {{"fcntl", "EBADF"}},
                                       failed_reading("Invalid argument")),
          // The offset is told by the first call, asked again by the second,
          // set to the block's start by the third and given back by the last.
          under_fault_on_a_direct_file("the_kind_of_input_untold",
                                       {{"lseek", "EIO"}},
                                       failed_reading("Invalid argument")),
          under_fault_on_a_direct_file("the_offset_untold",
                                       {{"lseek", "EIO", 2, 2}},
                                       failed_reading("Invalid argument")),
          under_fault_on_a_direct_file("the_block_start_refused",
                                       {{"lseek", "EIO", 3, 3}},
                                       failed_reading("Invalid argument")),
          under_fault_on_a_direct_file("the_bytes_past_the_number_kept",
                                       {{"lseek", "EIO", 4, 4}},
                                       failed_reading("Input/output error")),
          // A file cut short since the first read: the input has ended, and
          // the offset is where it was.
          under_fault_on_a_direct_file(
              "nothing_at_the_block_start", {{"read", "retval=0", 2, 2}},
              {.output = "-17.7778", .offset_left = 100})};
}
const std::vector<fault_injection_test::ParamType> direct_file_calls_table =
    direct_file_calls_rows();
INSTANTIATE_TEST_SUITE_P(direct_file_calls, fault_injection_test,
                         testing::ValuesIn(direct_file_calls_table), case_name);
#endif

// A device of records, such as the kernel's log, refuses a read too small
// for one: it is read a record at a time, and the number is the first
// record's, as cat would give it.
TEST(record_device, is_read_a_record_at_a_time) {
  if (program_is_for_windows())
    GTEST_SKIP() << "the kernel's log is no standard input for Windows";
  std::array<char, 8192> first_record{};
  const int log = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const ssize_t length =
      log < 0 ? -1 : read(log, first_record.data(), first_record.size() - 1);
  if (log >= 0) close(log);
  if (length <= 0) GTEST_SKIP() << "/dev/kmsg cannot be read here";
  std::vector<std::string> command = {"/bin/sh", "-c",
                                      R"(exec "$@" </dev/kmsg)", "sh"};
  for (const std::string& word : program_command()) command.push_back(word);
  // The record begins with its priority, a number that ends at a comma.
  const double priority = std::strtod(first_record.data(), nullptr);
  std::array<char, 32> expected{};
  (void)std::snprintf(expected.data(), expected.size(), "%g",
                      (priority - 32.0) * 5.0 / 9.0);
  expect_as_expected({.output = expected.data()},
                     {run_under_test({}, command), ""});
}

// A TAP device, made in a network namespace of the test's own, which needs
// root: a device of records that refuses a seek with ESPIPE, as a terminal
// does. Frames sent to it through a packet socket wait on its descriptor,
// each read whole by one read, and what the read does not take dropped.
class tap_device {
 public:
  // Why there is none here, or nothing where it was made.
  std::optional<std::string> make() {
    if (geteuid() != 0) return "a TAP device needs root";
    const int original = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original < 0 || unshare(CLONE_NEWNET) != 0) {
      if (original >= 0) close(original);
      return "no network namespace of the test's own here";
    }
    std::optional<std::string> fault = make_in_namespace();
    if (setns(original, CLONE_NEWNET) != 0) ADD_FAILURE() << "setns back";
    close(original);
    return fault;
  }

  // Sends FRAME, at least an Ethernet header long, out of the device.
  void send(const std::string& frame) const {
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = index_;
    to.sll_halen = ETH_ALEN;
    ASSERT_EQ(sendto(sender_, frame.data(), frame.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(frame.size()));
    pollfd waiting{device_, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 5000), 1) << "the frame never reached it";
  }

  // The frames that wait on it, each cut to its first line.
  [[nodiscard]] std::string first_lines_left() const {
    std::string left;
    std::array<char, 4096> frame{};
    for (ssize_t count = 0;
         (count = recv_frame(frame.data(), frame.size())) > 0;) {
      const std::string text(frame.data(), static_cast<std::size_t>(count));
      left += text.substr(0, text.find('\n') + 1);
    }
    return left;
  }

  [[nodiscard]] int descriptor() const { return device_; }

  tap_device() = default;
  tap_device(const tap_device&) = delete;
  tap_device& operator=(const tap_device&) = delete;
  ~tap_device() {
    for (const int descriptor : {device_, sender_, namespace_})
      if (descriptor >= 0) close(descriptor);
  }

 private:
  std::optional<std::string> make_in_namespace() {
    // The namespace's own IPv6 would send frames of its own once the
    // device is up.
    std::ofstream("/proc/sys/net/ipv6/conf/default/disable_ipv6") << "1\n";
    namespace_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    device_ = open("/dev/net/tun", O_RDWR);
    if (device_ < 0) return "/dev/net/tun cannot be opened here";
    ifreq request{};
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(request.ifr_name, "tap212", IFNAMSIZ - 1);
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (ioctl(device_, TUNSETIFF, &request) != 0 || control < 0 ||
        ioctl(control, SIOCGIFFLAGS, &request) != 0)
      return "no TAP device can be made here";
    request.ifr_flags =
        static_cast<short>(request.ifr_flags | IFF_UP | IFF_NOARP);
    const bool up = ioctl(control, SIOCSIFFLAGS, &request) == 0;
    close(control);
    if (!up) return "the TAP device cannot be brought up";
    index_ = static_cast<int>(if_nametoindex("tap212"));
    sender_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (sender_ < 0) return "no packet socket here";
    return std::nullopt;
  }

  [[nodiscard]] ssize_t recv_frame(char* buffer, std::size_t size) const {
    pollfd waiting{device_, POLLIN, 0};
    return poll(&waiting, 1, 200) == 1 ? read(device_, buffer, size) : 0;
  }

  int device_ = -1;
  int sender_ = -1;
  int namespace_ = -1;
  int index_ = 0;
};

// Each frame read whole: the number is the first frame's, and the frame
// after it is left.
TEST(tap_device, is_read_a_frame_at_a_time) {
  if (program_is_for_windows())
    GTEST_SKIP() << "a TAP device is no standard input for Windows";
  tap_device tap;
  if (const std::optional<std::string> reason = tap.make()) {
    if (under_ci() && geteuid() == 0) FAIL() << *reason;
    GTEST_SKIP() << *reason;
  }
  // Frames at least as long as an Ethernet header.
  tap.send("212\n and more\n");
  tap.send("\n of the next\n");
  std::vector<std::string> command = {
      "/bin/sh", "-c", R"(exec "$@" <&)" + std::to_string(tap.descriptor()),
      "sh"};
  for (const std::string& word : program_command()) command.push_back(word);
  run_request request;
  request.time_limit = 20s;
  expect_as_expected({.output = "100"}, {run_under_test(request, command), ""});
  EXPECT_EQ(tap.first_lines_left(), "\n");
}

// Standard handles that only a Windows parent makes: the launcher that
// WINDOWS_HANDLES names (tests/windows_handles.c, built for the target)
// sets each up, runs the program and tells what it wrote where, a line
// each. It runs on a terminal, which Wine makes a console of.
process_case handles(std::string setup, std::string report) {
  return {.name = std::move(setup),
          .given = {.source = input_source::terminal,
                    .close_input_at_end = false,
                    .time_limit = 120s},
          .expected = {.output = std::move(report)}};
}

// The program's path as Wine's drive Z:, the root of the file system,
// names it.
std::string windows_path(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

class windows_handles_test : public testing::TestWithParam<process_case> {};

TEST_P(windows_handles_test, are_used_as_they_should_be) {
  const process_case& c = GetParam();
  if (fails_for_fields_passed_over(c, table_driver::sets_up_windows_handles))
    return;
  const char* handles_launcher = std::getenv("WINDOWS_HANDLES");
  if (handles_launcher == nullptr)
    GTEST_SKIP() << "WINDOWS_HANDLES names no launcher of Windows handles";
  std::vector<std::string> command = launched(handles_launcher);
  command.push_back(c.name);
  command.push_back(windows_path(program_path()));
  run_result result = run_under_test(c.given, command);
  result.standard_output.erase(std::remove(result.standard_output.begin(),
                                           result.standard_output.end(), '\r'),
                               result.standard_output.end());
  expect_as_expected(c.expected, {result, ""});
}

std::vector<process_case> setups_rows() {
  return {
      handles("full-pipe",
              "error: 2024-7-13-1: write error: Invalid argument\\x0D\\x0A\n"
              "status: 1\n"),
      handles("protected-output",
              "output: 100\n"
              "error: 2024-7-13-1: write error: Invalid handle.\\x0D\\x0A\n"
              "status: 1\n"),
      handles("console-error",
              "output: \n"
              "status: 1\n"
              "console row 0: 2024-7-13-1: read error: Invalid function.\n"
              "console row 1: \n"
              "console cursor: row 1, column 0\n"),
      handles("console-output",
              "error: 2024-7-13-1: read error: Invalid function.\\x0D\\x0A\n"
              "status: 1\n"
              "console row 0: \n"
              "console row 1: \n"
              "console cursor: row 0, column 0\n"),
      handles("console-input",
              "error: 2024-7-13-1: write error: Invalid argument\\x0D\\x0A\n"
              "status: 1\n"),
      handles("message-pipe",
              "output: 100\n"
              "error: \n"
              "status: 0\n"
              "left: rest\n"),
      // A pipe ends only when its writer has gone: an empty message is
      // passed over.
      handles("empty-message-first",
              "output: 100\n"
              "error: \n"
              "status: 0\n"
              "left: rest\n"),
      handles("late-nowait-pipe",
              "output: 100\n"
              "error: \n"
              "status: 0\n"
              "left: rest\n")};
}
const std::vector<windows_handles_test::ParamType> setups_table = setups_rows();
INSTANTIATE_TEST_SUITE_P(setups, windows_handles_test,
                         testing::ValuesIn(setups_table),
                         [](const testing::TestParamInfo<process_case>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// How many tests a GoogleTest run says it ran, by its closing line
// "[==========] N tests from M test suites ran."; empty where it has none.
std::optional<int> tests_run(const std::string& output) {
  const std::string mark = "[==========] ";
  for (const std::string& line : lines_of(output)) {
    if (!starts_with(line, mark) || line.find(" ran.") == std::string::npos)
      continue;
    int count = 0;
    (void)std::from_chars(line.data() + mark.size(), line.data() + line.size(),
                          count);
    return count;
  }
  return std::nullopt;
}

TEST(tests_run, are_counted_from_the_closing_line) {
  EXPECT_EQ(tests_run("Running main()\n"
                      "[==========] 42 tests from 4 test suites ran. (0 ms)\n"
                      "[  PASSED  ] 42 tests.\n"),
            42);
  EXPECT_EQ(tests_run("[==========] 0 tests from 0 test suites ran. (0 ms)\n"),
            0);
  EXPECT_EQ(tests_run("[==========] Running 3 tests from 1 test suite.\n"),
            std::nullopt);
}

// The unit tests built for the target that LAUNCHED_UNIT_TESTS names, a
// colon between each, run through the launcher as the program is. Each
// must run some test: a list or a run that selects none fails.
TEST(launched_unit_tests, pass) {
  const char* listed = std::getenv("LAUNCHED_UNIT_TESTS");
  if (listed == nullptr)
    GTEST_SKIP() << "LAUNCHED_UNIT_TESTS names no unit tests to launch";
  std::vector<std::string> paths;
  std::istringstream list(listed);
  for (std::string path; std::getline(list, path, ':');)
    if (!path.empty()) paths.push_back(path);
  ASSERT_FALSE(paths.empty()) << "LAUNCHED_UNIT_TESTS is set, but names none";
  for (const std::string& path : paths) {
    std::vector<std::string> command = launched(path);
    command.emplace_back("--gtest_brief=1");
    const run_result result = run_under_test(
        {.close_input_at_end = true, .time_limit = 15min}, command);
    std::cout << path << ":\n" << result.standard_output;
    EXPECT_FALSE(result.timed_out) << path << " did not end";
    EXPECT_EQ(result.exit_status, 0) << path << " failed:\n"
                                     << result.standard_error;
    const std::optional<int> count = tests_run(result.standard_output);
    EXPECT_GT(count.value_or(0), 0) << path << " ran no test";
  }
}

// A row that sets a field its table's driver never reads is named with
// the field, so that it fails instead of passing unchecked.
struct passed_over_case {
  std::string name;
  process_case row;
  table_driver driver;
  std::vector<std::string> passed_over;
};

TEST(process_case_fields, that_a_driver_never_reads_fail_the_row) {
  const std::vector<passed_over_case> cases = {
      {"a_row_of_the_next_readers",
       hands_on("pipe", input_source::pipe, {{"212\n"}}, "100", "",
                "head -c 1 >/dev/null; "),
       table_driver::runs,
       {}},
      {"a_reader_before_and_nothing_after",
       {.reader_before = "head -c 1 >/dev/null; "},
       table_driver::runs,
       {"reader_before"}},
      {"a_next_reader_whose_output_is_not_expected",
       {.next_reader = "cat"},
       table_driver::runs,
       {"next_reader"}},
      {"faults_outside_the_fault_table",
       under_fault("read_failing", {{"read", "EIO"}}, converted),
       table_driver::runs,
       {"faults"}},
      {"a_peek_offset_in_the_fault_table",
       {.needs_peek_offset = true},
       table_driver::injects_faults,
       {"needs_peek_offset"}},
      {"a_next_reader_in_the_fault_table",
       {.reader_before = "head -c 1 >/dev/null; ",
        .expected = {.next_reader_gets = "rest\n"}},
       table_driver::injects_faults,
       {"reader_before", "next_reader_gets"}},
      {"faults_among_the_windows_handles",
       {.faults = {{"read", "EIO"}}},
       table_driver::sets_up_windows_handles,
       {"faults"}},
  };
  for (const passed_over_case& c : cases)
    EXPECT_EQ(fields_passed_over(c.row, c.driver), c.passed_over) << c.name;
}

// A run the harness could not set up as the request asks fails as the
// harness's own, naming the step, and never reaches the rows' checks.
TEST(test_harness, fails_as_its_own_when_it_cannot_set_up_a_run) {
  const std::string program = "/nonexistent/2024-7-13-1";
  try {
    (void)run_program({program}, {});
    ADD_FAILURE() << "a run of " << program << " was reported as made";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(),
                 ("the test harness could not set up the run of " + program +
                  ": execve: No such file or directory")
                     .c_str());
  }
}

}  // namespace
