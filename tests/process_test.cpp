// Runs the built program as a user would and checks the exact bytes it
// writes, that it writes nothing on standard error, and how it exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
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
    case input_source::write_only:
      return "write_only";
    case input_source::stream_socket:
      return "stream_socket";
    case input_source::datagram_socket:
      return "datagram_socket";
    case input_source::seqpacket_socket:
      return "seqpacket_socket";
    case input_source::direct_file:
      return "direct_file";
    case input_source::packet_pipe:
      return "packet_pipe";
  }
  return "?";
}

// Names the source where GoogleTest prints a test's parameter.
void PrintTo(input_source source, std::ostream* out) {
  *out << source_name(source);
}

namespace {

// What the program reads at once, past the bytes it takes singly.
constexpr std::size_t read_block_size = std::size_t{128} * 1024;

// A command put before the program that refuses it getsockopt, as a
// sandbox's seccomp filter may.
const std::string getsockopt_refused =
    "ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null "
    "-e inject=getsockopt:error=EPERM ";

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

bool program_is_for_windows() {
  const std::string program = program_command().back();
  const std::string windows_suffix = ".exe";
  return program.size() > windows_suffix.size() &&
         program.compare(program.size() - windows_suffix.size(),
                         windows_suffix.size(), windows_suffix) == 0;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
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

// Runs the program under test. A run whose launcher failed to start the
// program is made once more, and the test's output says so; a second such
// failure counts. Runs without a launcher are never made again.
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

run_result run_under_test(const run_request& request) {
  return run_under_test(request, program_command());
}

// Names a test by its case's name.
template <typename test_case>
std::string case_name(const testing::TestParamInfo<test_case>& info) {
  return info.param.name;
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

std::string write_error_line(const std::string& linux_words,
                             const std::string& windows_words) {
  return failure_line("write error", linux_words, windows_words);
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
  const run_result result = run_under_test(request);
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
                                         process_case{"5eggs", "-17.7778"},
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
        process_case{"2222249", "1.23456e+006"},
        // Where another order of the operations gives another last digit:
        // 5/9 precomputed, F x 5 - 160 first, or the division first.
        process_case{"1832.009", "1000"},
        process_case{"32.000000001", "5.55554e-010"},
        process_case{"1832.045", "1000.03"}));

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
        process_case{
            "10000000000", "5.55556e+009", {{"PRINTF_EXPONENT_DIGITS", "/"}}},
        // Digits of other scripts, which Windows' narrow environment would
        // fit to '2'.
        process_case{"10000000000",
                     "5.55556e+009",
                     {{"PRINTF_EXPONENT_DIGITS", "\xEF\xBC\x92"}}},
        process_case{"10000000000",
                     "5.55556e+009",
                     {{"PRINTF_EXPONENT_DIGITS", "\xE2\x82\x82"}}},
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

// Lost output is an error: one line on standard error and status 1. A pipe
// whose reader has gone gives it where SIGPIPE is ignored.
struct lost_output_case {
  std::string name;
  output_target output;
  bool sigpipe_ignored;
  std::string linux_words;
  std::string windows_words;
  std::chrono::milliseconds drain_delay{0};
  bool error_full_nonblocking = false;
  std::vector<std::pair<std::string, std::string>> environment = {};
};

std::ostream& operator<<(std::ostream& out, const lost_output_case& c) {
  return out << c.name;
}

class lost_output_test : public testing::TestWithParam<lost_output_case> {};

TEST_P(lost_output_test, is_reported) {
  const lost_output_case& c = GetParam();
  run_request request;
  request.input = {{"212"}};
  request.output = c.output;
  request.sigpipe_ignored = c.sigpipe_ignored;
  request.drain_delay = c.drain_delay;
  request.error_full_nonblocking = c.error_full_nonblocking;
  request.environment = c.environment;
  const run_result result = run_under_test(request);
  EXPECT_EQ(result.standard_error,
            write_error_line(c.linux_words, c.windows_words));
  EXPECT_EQ(result.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    outputs, lost_output_test,
    testing::Values(
        lost_output_case{"full_device", output_target::full_device, false,
                         "No space left on device", "Disk full."},
        // In a file or a pipe, Windows' words are in the ANSI code page,
        // 1252 for German, as programs of the C runtime write them.
        lost_output_case{"full_device_in_german",
                         output_target::full_device,
                         false,
                         "No space left on device",
                         "Datentr\xE4ger voll.",
                         std::chrono::milliseconds(0),
                         false,
                         {{"LC_ALL", "de_DE.UTF-8"}}},
        lost_output_case{"closed", output_target::closed, false,
                         "Bad file descriptor", "Invalid handle."},
        lost_output_case{"reader_gone_with_sigpipe_ignored",
                         output_target::reader_gone, true, "Broken pipe",
                         "Pipe not connected."},
        // The wait for room ends when the reader goes, and the
        // write that follows names the failure.
        lost_output_case{"reader_leaves_a_full_nonblocking_pipe",
                         output_target::full_nonblocking_pipe_reader_leaves,
                         true, "Broken pipe", "Pipe not connected.",
                         std::chrono::milliseconds(300)},
        // The message waits for room as the result does.
        lost_output_case{"told_on_a_full_nonblocking_error_pipe",
                         output_target::closed, false, "Bad file descriptor",
                         "Invalid handle.", std::chrono::milliseconds(300),
                         true}),
    case_name<lost_output_case>);

// Otherwise a pipe whose reader has gone ends a Unix program by SIGPIPE, as
// it does any filter. Windows has no such signal, and names the failure in
// its own words.
TEST(lost_output, reader_gone_ends_by_sigpipe) {
  run_request request;
  request.input = {{"212"}};
  request.output = output_target::reader_gone;
  const run_result result = run_under_test(request);
  if (program_is_for_windows()) {
    EXPECT_EQ(result.standard_error,
              write_error_line("", "Pipe not connected."));
    EXPECT_EQ(result.exit_status, 1);
  } else {
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.standard_error, "");
  }
}

// Past the file-size limit a write raises SIGXFSZ, which ends the program
// as it ends any other; where it is ignored, the write fails, and that is
// reported. Windows has no such limit.
TEST(lost_output, past_the_file_size_limit) {
  if (program_is_for_windows())
    GTEST_SKIP() << "Windows has no file-size limit";
#ifdef PROGRAM_COUNTS_COVERAGE
  GTEST_SKIP() << "gcov writes its counts into files at exit, past the limit";
#endif
  for (const bool ignored : {false, true}) {
    run_request request;
    request.input = {{"212"}};
    request.output = output_target::file;
    request.file_size_limit = 2;
    request.sigxfsz_ignored = ignored;
    const run_result result = run_under_test(request);
    if (ignored) {
      EXPECT_EQ(result.standard_output, "10");
      EXPECT_EQ(result.standard_error, write_error_line("File too large", ""));
      EXPECT_EQ(result.exit_status, 1);
    } else {
      EXPECT_EQ(result.signal, SIGXFSZ);
      EXPECT_EQ(result.standard_error, "");
    }
  }
}

// The CPU time of a prompt run: the least of several, since under a
// launcher one start may cost twice another.
std::chrono::microseconds start_up_cpu_time() {
  run_request prompt;
  prompt.input = {{"212"}};
  std::chrono::microseconds least = std::chrono::microseconds::max();
  for (int run = 0; run < 5; ++run)
    least = std::min(least, run_under_test(prompt).cpu_time);
  return least;
}

// A descriptor shared with another process may be non-blocking, and not
// ready for a while: the program waits for it without spending CPU time,
// and loses nothing.
struct waiting_case {
  std::string name;
  std::vector<input_piece> input;
  std::chrono::milliseconds input_pause{0};  // before each piece
  bool input_nonblocking = false;
  output_target output = output_target::pipe;
  std::chrono::milliseconds drain_delay{0};
  std::string expected_output;
  // The input left open after it, until the program ends: the answer
  // cannot wait for its end.
  bool input_left_open = false;
};

std::ostream& operator<<(std::ostream& out, const waiting_case& c) {
  return out << c.name;
}

class waiting_test : public testing::TestWithParam<waiting_case> {};

TEST_P(waiting_test, loses_nothing_and_spins_not) {
  const waiting_case& c = GetParam();
  run_request request;
  request.input = c.input;
  request.input_pause = c.input_pause;
  request.input_nonblocking = c.input_nonblocking;
  request.output = c.output;
  request.drain_delay = c.drain_delay;
  request.close_input_at_end = !c.input_left_open;
  if (c.input_left_open) request.time_limit = std::chrono::seconds(30);
  const run_result result = run_under_test(request);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.standard_output, c.expected_output);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
  // Spinning would cost about the whole wait; a launcher such as wine
  // starts in a CPU time of its own, measured here on a prompt run, which
  // on a busy machine one start may pass by a good part of the wait.
  const auto waited = c.input_pause * c.input.size() + c.drain_delay;
  if (waited.count() > 0) {
    EXPECT_LT(result.cpu_time, start_up_cpu_time() + waited / 2)
        << "CPU time while waiting " << waited.count() << " ms";
  }
}

using namespace std::chrono_literals;

INSTANTIATE_TEST_SUITE_P(
    descriptors, waiting_test,
    testing::Values(waiting_case{"late_input_on_a_nonblocking_pipe",
                                 {{"212"}},
                                 500ms,
                                 true,
                                 output_target::pipe,
                                 0ms,
                                 "100"},
                    waiting_case{"late_line_on_a_nonblocking_pipe_left_open",
                                 {{"212\n"}},
                                 300ms,
                                 true,
                                 output_target::pipe,
                                 0ms,
                                 "100",
                                 true},
                    waiting_case{"one_byte_at_a_time",
                                 {{"2"}, {"1"}, {"2"}},
                                 150ms,
                                 false,
                                 output_target::pipe,
                                 0ms,
                                 "100"},
                    waiting_case{"one_byte_at_a_time_nonblocking",
                                 {{"2"}, {"1"}, {"2"}},
                                 150ms,
                                 true,
                                 output_target::pipe,
                                 0ms,
                                 "100"},
                    waiting_case{"a_one_byte_input",
                                 {{"5"}},
                                 0ms,
                                 false,
                                 output_target::pipe,
                                 0ms,
                                 "-15"},
                    waiting_case{"a_late_one_byte_input",
                                 {{"5"}},
                                 300ms,
                                 true,
                                 output_target::pipe,
                                 0ms,
                                 "-15"},
                    waiting_case{"a_full_nonblocking_output_drained_later",
                                 {{"212"}},
                                 0ms,
                                 false,
                                 output_target::full_nonblocking_pipe,
                                 500ms,
                                 "100"}),
    case_name<waiting_case>);

// Faults injected into the program's own system calls by strace.
struct injected_fault {
  std::string call;  // read, write, poll or close
  // An errno name, or "retval=N" for a call that returns N untried.
  std::string error;
  int first = 1;  // the program's calls of that kind it strikes
  int last = 1;   // or every_later: all from the first on
  static constexpr int every_later = -1;

  [[nodiscard]] bool is_return() const {
    return error.compare(0, 7, "retval=") == 0;
  }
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

struct fault_case {
  std::string name;
  std::vector<injected_fault> faults;
  std::string expected_output;
  std::string expected_error;
  int expected_status = 0;
  std::vector<input_piece> input = {{"212"}};
  input_source source = input_source::pipe;
  off_t input_start = 0;  // where a file input is entered
};

std::ostream& operator<<(std::ostream& out, const fault_case& c) {
  return out << c.name;
}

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

class temporary_file {
 public:
  temporary_file() {
    const int descriptor = mkstemp(path_.data());
    if (descriptor >= 0) close(descriptor);
  }
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;
  ~temporary_file() { unlink(path_.c_str()); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string text() const {
    std::ifstream file(path_);
    return {std::istreambuf_iterator<char>(file), {}};
  }

 private:
  std::string path_ = "/tmp/process_test_XXXXXX";
};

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
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::strcmp(ci, "true") == 0)
      FAIL() << "strace is missing or cannot trace; scripts/install-deps "
                "installs it";
    GTEST_SKIP() << "strace is missing or cannot trace here";
  }

  run_result run_traced(const std::vector<std::string>& options,
                        const temporary_file& log,
                        std::vector<input_piece> input = {{"212"}},
                        input_source source = input_source::pipe,
                        off_t input_start = 0) {
    std::vector<std::string> command = {
        strace_, "-o", log.path(), "-e",
        "trace=read,write,poll,close,getsockopt,setsockopt,recvmsg"};
    command.insert(command.end(), options.begin(), options.end());
    for (const std::string& word : program_command()) command.push_back(word);
    run_request request;
    request.input = std::move(input);
    request.source = source;
    request.input_start = input_start;
    // LeakSanitizer cannot work under ptrace; the untraced runs keep it.
    request.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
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
// input costs one call a block, on a pipe as on a file.
TEST_F(traced_program_test, asks_for_a_block_past_the_bytes_taken_singly) {
  const temporary_file log;
  const run_result result = run_traced(
      {}, log, {{std::string(70, ' ') + "212 " + std::string(30'000, 'x')}});
  EXPECT_EQ(result.standard_output, "100");
  const std::vector<std::string> sizes = standard_input_read_sizes(log.text());
  ASSERT_GT(sizes.size(), 64U) << log.text();
  for (std::size_t read = 0; read < 64; ++read)
    EXPECT_EQ(sizes[read], "1") << "read " << read + 1;
  EXPECT_EQ(sizes[64], std::to_string(read_block_size));
}

class fault_injection_test : public traced_program_test,
                             public testing::WithParamInterface<fault_case> {
 protected:
  // A dynamically linked program, such as a sanitized one, makes calls of
  // its own loader and runtime first; a fault aims past them, counted in
  // one run without faults.
  std::vector<std::string> injection_options(const fault_case& c) {
    const temporary_file log;
    run_traced({}, log, c.input, c.source, c.input_start);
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
  const fault_case& c = GetParam();
  if (c.source == input_source::direct_file && !direct_input_supported())
    GTEST_SKIP() << "the file system of /var/tmp refuses O_DIRECT";
  // A sanitizer's runtime does not always make the same calls before the
  // program's own, so a fault counted past them may strike one of the
  // runtime's instead; such a run proves nothing, and is made again.
  constexpr int attempts = 3;
  for (int attempt = 1;; ++attempt) {
    const temporary_file log;
    const run_result result =
        run_traced(injection_options(c), log, c.input, c.source, c.input_start);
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
    EXPECT_EQ(result.standard_output, c.expected_output);
    EXPECT_EQ(result.standard_error, c.expected_error);
    EXPECT_EQ(result.exit_status, c.expected_status);
    for (const injected_fault& fault : c.faults) {
      EXPECT_EQ(struck(fault), expected_strikes(fault))
          << fault.call << " " << fault.error << " in:\n"
          << log.text();
    }
    return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    calls, fault_injection_test,
    testing::Values(
        fault_case{"read_interrupted", {{"read", "EINTR"}}, "100", "", 0},
        fault_case{"read_interrupted_three_times",
                   {{"read", "EINTR", 1, 3}},
                   "100",
                   "",
                   0},
        fault_case{"read_not_ready", {{"read", "EAGAIN"}}, "100", "", 0},
        fault_case{"poll_interrupted",
                   {{"read", "EAGAIN"}, {"poll", "EINTR"}},
                   "100",
                   "",
                   0},
        fault_case{"read_failing",
                   {{"read", "EIO"}},
                   "",
                   "2024-7-13-1: read error: Input/output error\n",
                   1},
        // The digits before the failure are not the number.
        fault_case{"read_failing_after_part_of_the_number",
                   {{"read", "EIO", 2, 2}},
                   "",
                   "2024-7-13-1: read error: Input/output error\n",
                   1},
        // A failed read ends the input: nothing more is asked of it.
        fault_case{"every_read_failing_after_the_first",
                   {{"read", "EIO", 2, injected_fault::every_later}},
                   "",
                   "2024-7-13-1: read error: Input/output error\n",
                   1},
        // A hang-up is no readiness: after it, one more read names the
        // failure.
        fault_case{"read_not_ready_after_a_hang_up",
                   {{"read", "EAGAIN", 1, injected_fault::every_later}},
                   "",
                   "2024-7-13-1: read error: Resource temporarily "
                   "unavailable\n",
                   1,
                   {}},
        fault_case{"poll_failing_while_reading",
                   {{"read", "EAGAIN"}, {"poll", "ENOMEM"}},
                   "",
                   "2024-7-13-1: read error: Cannot allocate memory\n",
                   1},
        fault_case{"poll_failing_while_writing",
                   {{"write", "EAGAIN"}, {"poll", "ENOMEM"}},
                   "",
                   "2024-7-13-1: write error: Cannot allocate memory\n",
                   1},
        // Errors that a file system reports only when the file is closed.
        fault_case{"close_failing",
                   {{"close", "EIO"}},
                   "100",
                   "2024-7-13-1: write error: Input/output error\n",
                   1},
        // A FUSE file system reports a failed flush as EPERM.
        fault_case{"close_not_permitted",
                   {{"close", "EPERM"}},
                   "100",
                   "2024-7-13-1: write error: Operation not permitted\n",
                   1},
        fault_case{"close_finding_no_space",
                   {{"close", "ENOSPC"}},
                   "100",
                   "2024-7-13-1: write error: No space left on device\n",
                   1},
        // Linux has closed the descriptor all the same.
        fault_case{"close_interrupted", {{"close", "EINTR"}}, "100", "", 0},
        fault_case{"read_not_permitted",
                   {{"read", "EPERM"}},
                   "",
                   "2024-7-13-1: read error: Operation not permitted\n",
                   1},
        fault_case{"write_interrupted", {{"write", "EINTR"}}, "100", "", 0},
        fault_case{"write_not_ready", {{"write", "EAGAIN"}}, "100", "", 0},
        fault_case{
            "write_not_ready_twice", {{"write", "EAGAIN", 1, 2}}, "100", "", 0},
        // When poll has seen no room, one more write names the failure.
        fault_case{"write_not_ready_after_poll_saw_no_room",
                   {{"write", "EAGAIN", 1, 2}, {"poll", "retval=1"}},
                   "",
                   "2024-7-13-1: write error: Resource temporarily "
                   "unavailable\n",
                   1},
        // A write that takes one byte: the rest goes in the next.
        fault_case{"write_partial", {{"write", "retval=1"}}, "00", "", 0},
        fault_case{"write_taking_nothing",
                   {{"write", "retval=0"}},
                   "",
                   "2024-7-13-1: write error: Input/output error\n",
                   1},
        fault_case{"write_failing",
                   {{"write", "EIO"}},
                   "",
                   "2024-7-13-1: write error: Input/output error\n",
                   1},
        // Without a peek offset a message longer than the block cannot be
        // read whole: it is refused, not converted in part.
        fault_case{"a_long_message_without_a_peek_offset",
                   {{"setsockopt", "ENOPROTOOPT"}},
                   "",
                   "2024-7-13-1: read error: Message too long\n",
                   1,
                   {{std::string(2 * read_block_size, ' ') + "212\n"}},
                   input_source::seqpacket_socket},
        fault_case{"a_short_message_without_a_peek_offset",
                   {{"setsockopt", "ENOPROTOOPT"}},
                   "100",
                   "",
                   0,
                   {{"212\n"}, {"rest\n"}},
                   input_source::seqpacket_socket},
        // The messages the number was read from are taken once it has
        // ended; a failure then is a read error too.
        fault_case{"taking_the_messages_failing",
                   {{"recvmsg", "EIO", 2, 2}},
                   "",
                   "2024-7-13-1: read error: Input/output error\n",
                   1,
                   {{"212\n"}, {"rest\n"}},
                   input_source::seqpacket_socket},
        // Only a file opened for direct I/O is read again from a block's
        // start after an EINVAL.
        fault_case{"a_file_refusing_a_read",
                   {{"read", "EINVAL"}},
                   "",
                   "2024-7-13-1: read error: Invalid argument\n",
                   1,
                   {{"212\n"}},
                   input_source::file},
        // A direct file entered inside a block is read again from the
        // block's start, which may fail too.
        fault_case{"a_direct_file_failing_from_the_block_start",
                   {{"read", "EINVAL", 1, 2}},
                   "",
                   "2024-7-13-1: read error: Invalid argument\n",
                   1,
                   {{"abc212\n"}},
                   input_source::direct_file,
                   3},
        // A sandbox may refuse to tell a socket's kind.
        fault_case{"socket_kind_refused_on_a_stream",
                   {{"getsockopt", "EPERM"}},
                   "100",
                   "",
                   0,
                   {{"212\n"}, {"rest\n"}},
                   input_source::stream_socket}),
    case_name<fault_case>);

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
  request.type_when_read_waits = true;
  request.close_input_at_end = false;
  request.time_limit = std::chrono::seconds(20);
  const run_result result = run_under_test(request);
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
  const run_result result = run_under_test(request);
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
        // Untranslated on Windows: a text-mode read would count CR LF as one.
        offset_case{"212\r\nrest\r\n", 3, "100"},
        offset_case{"-40" + std::string(200'000, 'x'), 3, "-40"},
        offset_case{std::string(100'000, ' ') + "212 ", 100'003, "100"}));

// What the program and the reader after it wrote.
struct reader_after_result {
  run_result program;
  std::string next_reader_output;
};

// Runs BEFORE, the program and NEXT_READER in a shell, on one standard
// input, each taking what the one before left of it. What the next reader
// writes goes to a file of its own, so that the run's output is the
// program's alone, and its status is the program's: a launcher that failed
// to start the program shows as it does on its own.
reader_after_result run_with_next_reader(const run_request& request,
                                         const std::string& before,
                                         const std::string& next_reader) {
  const temporary_file next_reader_output;
  std::vector<std::string> command = {
      "/bin/sh", "-c",
      "next_reader_output=$1; shift; " + before + R"("$@"; status=$?; )" +
          next_reader + R"( >"$next_reader_output"; exit "$status")",
      "sh", next_reader_output.path()};
  for (const std::string& word : program_command()) command.push_back(word);
  run_result program = run_under_test(request, command);
  return {std::move(program), next_reader_output.text()};
}

TEST(file_offset, hands_the_rest_of_the_file_to_the_next_command) {
  run_request request;
  request.input = {{"212\nthe rest\n"}};
  request.source = input_source::file;
  const reader_after_result result = run_with_next_reader(request, "", "cat");
  EXPECT_EQ(result.program.standard_output, "100");
  EXPECT_EQ(result.program.exit_status, 0);
  EXPECT_EQ(result.next_reader_output, "\nthe rest\n");
}

// A standard input that is missing or cannot be read is an error, as it is
// for cat: nothing is converted, one line says why, and the status is 1.
struct read_error_case {
  input_source source;
  std::string linux_words;
  std::string windows_words;
};

std::ostream& operator<<(std::ostream& out, const read_error_case& c) {
  return out << source_name(c.source);
}

std::string read_error_name(
    const testing::TestParamInfo<read_error_case>& info) {
  return source_name(info.param.source);
}

class read_error_test : public testing::TestWithParam<read_error_case> {};

TEST_P(read_error_test, is_reported_and_nothing_converted) {
  const read_error_case& c = GetParam();
  run_request request;
  request.input = {{"212"}};
  request.source = c.source;
  const run_result result = run_under_test(request);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            failure_line("read error", c.linux_words, c.windows_words));
  EXPECT_EQ(result.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    sources, read_error_test,
    testing::Values(read_error_case{input_source::closed, "Bad file descriptor",
                                    "Invalid function."},
                    read_error_case{input_source::directory, "Is a directory",
                                    "Invalid function."},
                    read_error_case{input_source::write_only,
                                    "Bad file descriptor", "Invalid handle."}),
    read_error_name);

// An input that cannot take bytes back gives its first bytes one read each,
// so that what follows a short number stays for the next reader, the byte
// that ended the number aside. Past those, blocks are read, and what a
// block held past the number is gone. A message socket is read a whole
// message at a time: the messages after the number's stay.
struct next_reader_case {
  std::string name;
  input_source source;
  std::vector<std::string> input;  // on a socket, one message each
  std::string program_output;
  std::string next_reader_gets;  // its first line
  std::string reader_before{};   // a command that reads from it first
  // A message longer than a block, which needs the socket's peek offset.
  bool needs_peek_offset = false;
};

bool is_socket(input_source source) {
  return source == input_source::stream_socket ||
         source == input_source::datagram_socket ||
         source == input_source::seqpacket_socket;
}

std::ostream& operator<<(std::ostream& out, const next_reader_case& c) {
  return out << c.name;
}

class next_reader_test : public testing::TestWithParam<next_reader_case> {};

TEST_P(next_reader_test, gets_what_follows_a_short_number) {
  const next_reader_case& c = GetParam();
  run_request request;
  for (const std::string& piece : c.input) request.input.push_back({piece});
  request.source = c.source;
  request.time_limit = std::chrono::seconds(20);
  if (is_socket(c.source) && program_is_for_windows())
    GTEST_SKIP() << "a Unix socket is no standard input for Windows";
  if (c.source == input_source::packet_pipe && program_is_for_windows())
    GTEST_SKIP() << "Wine reads a pipe in reads of its own";
  if (c.source == input_source::terminal) {
    if (program_is_for_windows())
      GTEST_SKIP() << "Wine's console takes whole lines from the terminal";
    // A terminal stays open, as the user's does.
    request.close_input_at_end = false;
    request.type_when_read_waits = true;
  }
  const reader_after_result result =
      run_with_next_reader(request, c.reader_before, "head -n 1");
  EXPECT_EQ(result.next_reader_output, c.next_reader_gets);
  // qemu's user mode passes on no peek offset (SO_PEEK_OFF): the program
  // must then refuse a message too long for a read, converting no part.
  if (c.needs_peek_offset && launcher() != nullptr &&
      result.program.exit_status == 1) {
    EXPECT_EQ(result.program.standard_output, "");
    EXPECT_EQ(result.program.standard_error,
              failure_line("read error", "Message too long", ""));
    return;
  }
  EXPECT_EQ(result.program.standard_output, c.program_output);
  EXPECT_EQ(result.program.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    inputs, next_reader_test,
    testing::Values(
        next_reader_case{"a_line_after_a_line",
                         input_source::pipe,
                         {"212\nrest\n"},
                         "100",
                         "rest\n"},
        next_reader_case{"a_number_after_a_space",
                         input_source::pipe,
                         {"212 32\n"},
                         "100",
                         "32\n"},
        next_reader_case{"the_rest_of_a_typed_line",
                         input_source::terminal,
                         {"100 rest\r"},
                         "37.7778",
                         "rest\n"},
        // A stop byte at an odd place, after one at an even place.
        next_reader_case{"a_word_after_a_number",
                         input_source::pipe,
                         {"50 degrees\n"},
                         "10",
                         "degrees\n"},
        // A file takes back the byte that ended the number too, whatever
        // offset it was handed over at.
        next_reader_case{
            "a_file", input_source::file, {"212\nrest\n"}, "100", "\n"},
        next_reader_case{"a_file_entered_past_its_start",
                         input_source::file,
                         {"x212\nrest\n"},
                         "100",
                         "\n",
                         "head -c 1 >/dev/null; "},
        // The stop byte is the 64th, the last taken singly; then the 65th.
        next_reader_case{"the_stop_byte_the_last_taken_singly",
                         input_source::pipe,
                         {std::string(60, '0') + "212\nrest\n"},
                         "100",
                         "rest\n"},
        next_reader_case{"the_stop_byte_the_first_past_those_taken_singly",
                         input_source::pipe,
                         {std::string(61, ' ') + "212 rest\n"},
                         "100",
                         ""},
        // Past them a pipe is read in blocks, not in a console's lines.
        next_reader_case{
            "a_block_past_the_bytes_taken_singly",
            input_source::pipe,
            {std::string(70, ' ') + "212 " + std::string(30'000, 'x') + "\n"},
            "100",
            ""},
        next_reader_case{"past_the_bytes_taken_singly",
                         input_source::pipe,
                         {std::string(64, '0') + "212\nrest\n"},
                         "100",
                         ""},
        next_reader_case{"a_stream_socket",
                         input_source::stream_socket,
                         {"212\nrest\n"},
                         "100",
                         "rest\n"},
        next_reader_case{"a_message_after_a_message",
                         input_source::seqpacket_socket,
                         {"212\n", "rest\n"},
                         "100",
                         "rest\n"},
        next_reader_case{"a_number_over_two_messages",
                         input_source::seqpacket_socket,
                         {"21", "2\n", "rest\n"},
                         "100",
                         "rest\n"},
        // No datagram ends the input: the number's own must end it.
        next_reader_case{"a_datagram_after_a_datagram",
                         input_source::datagram_socket,
                         {"212\n", "rest\n"},
                         "100",
                         "rest\n"},
        // A message longer than a block is read whole, and taken whole.
        next_reader_case{
            "a_message_of_two_blocks",
            input_source::seqpacket_socket,
            {std::string(2 * read_block_size, ' ') + "212\n", "rest\n"},
            "100",
            "rest\n",
            "",
            true},
        next_reader_case{
            "zeros_of_a_message_past_a_block",
            input_source::seqpacket_socket,
            {std::string(read_block_size + 10, '0') + "212\n", "rest\n"},
            "100",
            "rest\n",
            "",
            true},
        next_reader_case{
            "a_datagram_past_a_block",
            input_source::datagram_socket,
            {std::string(read_block_size, ' ') + "212\n", "rest\n"},
            "100",
            "rest\n",
            "",
            true},
        // An empty message carries no bytes, and is no end.
        next_reader_case{"an_empty_message_first",
                         input_source::seqpacket_socket,
                         {"", "212\n", "rest\n"},
                         "100",
                         "rest\n"},
        next_reader_case{"an_empty_message_inside_the_number",
                         input_source::seqpacket_socket,
                         {"21", "", "2\n", "rest\n"},
                         "100",
                         "rest\n"},
        next_reader_case{"an_empty_datagram_first",
                         input_source::datagram_socket,
                         {"", "212\n", "rest\n"},
                         "100",
                         "rest\n"},
        next_reader_case{"an_empty_datagram_inside_the_number",
                         input_source::datagram_socket,
                         {"21", "", "2\n", "rest\n"},
                         "100",
                         "rest\n"},
        // A pipe made for packets gives one write a read, and drops what a
        // read does not take of it.
        next_reader_case{"a_packet_after_a_packet",
                         input_source::packet_pipe,
                         {"212\n", "rest\n"},
                         "100",
                         "rest\n"},
        next_reader_case{"a_number_over_two_packets",
                         input_source::packet_pipe,
                         {"21", "2\n", "rest\n"},
                         "100",
                         "rest\n"},
        next_reader_case{"a_packet_of_one_byte_first",
                         input_source::packet_pipe,
                         {"2", "12\n", "rest\n"},
                         "100",
                         "rest\n"},
        // Where the system will not tell a socket's kind, reads show it.
        next_reader_case{"a_message_socket_of_untold_kind",
                         input_source::seqpacket_socket,
                         {"212\n", "rest\n"},
                         "100",
                         "rest\n",
                         getsockopt_refused},
        next_reader_case{"a_stream_socket_of_untold_kind",
                         input_source::stream_socket,
                         {"212\nrest\n"},
                         "100",
                         "rest\n",
                         getsockopt_refused}),
    case_name<next_reader_case>);

// A datagram socket never ends: the number must end within the message.
TEST(datagram_input, is_answered_without_waiting_for_more) {
  if (program_is_for_windows())
    GTEST_SKIP() << "a Unix socket is no standard input for Windows";
  run_request request;
  request.input = {{"212\n"}};
  request.source = input_source::datagram_socket;
  request.time_limit = std::chrono::seconds(20);
  const run_result result = run_under_test(request);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.standard_output, "100");
  EXPECT_EQ(result.exit_status, 0);
}

// Direct I/O reads only into memory aligned to the page, and only from
// offsets aligned to the device's blocks: a file entered past one is read
// from the block's start, and left just after the number all the same.
struct direct_case {
  std::string name;
  std::string text;
  off_t start;
  std::string output;
  off_t offset_left;
};

std::ostream& operator<<(std::ostream& out, const direct_case& c) {
  return out << c.name;
}

class direct_input_test : public testing::TestWithParam<direct_case> {};

TEST_P(direct_input_test, is_read) {
  if (program_is_for_windows())
    GTEST_SKIP() << "Wine reads into buffers of its own";
#ifdef PROGRAM_IS_SANITIZED
  GTEST_SKIP() << "under AddressSanitizer the block keeps the usual "
                  "alignment, so that its red zone shows a read past its end";
#endif
  if (!direct_input_supported())
    GTEST_SKIP() << "the file system of /var/tmp refuses O_DIRECT, as tmpfs "
                    "does";
  const direct_case& c = GetParam();
  run_request request;
  request.input = {{c.text}};
  request.source = input_source::direct_file;
  request.input_start = c.start;
  const run_result result = run_under_test(request);
  EXPECT_EQ(result.standard_output, c.output);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.input_offset, c.offset_left);
}

INSTANTIATE_TEST_SUITE_P(
    files, direct_input_test,
    testing::Values(direct_case{"from_the_start", "212\nrest\n", 0, "100", 3},
                    direct_case{"entered_inside_a_block", "abc212\nrest", 3,
                                "100", 6},
                    direct_case{"entered_at_its_end", "abc", 3, "-17.7778", 3},
                    direct_case{"entered_past_a_block_before_long_padding",
                                std::string(4097, 'x') +
                                    std::string(300'000, ' ') + "212\n",
                                4097, "100", 4097 + 300'000 + 3}),
    case_name<direct_case>);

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
  const run_result result = run_under_test({}, command);
  // The record begins with its priority, a number that ends at a comma.
  const double priority = std::strtod(first_record.data(), nullptr);
  std::array<char, 32> expected{};
  (void)std::snprintf(expected.data(), expected.size(), "%g",
                      (priority - 32.0) * 5.0 / 9.0);
  EXPECT_EQ(result.standard_output, expected.data());
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
}

// The program needs little stack: a 16 KiB limit is enough for a static C
// program, and for this one.
TEST(small_stack, is_enough) {
#ifdef PROGRAM_IS_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs a larger stack";
#endif
  if (launcher() != nullptr)
    GTEST_SKIP() << "the limit would bind the launcher, not the program";
  run_request request;
  request.input = {{std::string(100'000, '0') + "212\n"}};
  request.stack_limit = 16 * 1024;
  const run_result result = run_under_test(request);
  EXPECT_EQ(result.standard_output, "100");
  EXPECT_EQ(result.signal, std::nullopt);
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
  const run_result result = run_under_test(request);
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
    case_name<long_input_case>);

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
