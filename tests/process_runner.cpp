#include "process_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void close_if_open(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

// A descriptor made while 0, 1 or 2 is closed would take that number, and
// the child's dup2 onto it would then do nothing; fill any gap first.
void occupy_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor)
    if (fcntl(descriptor, F_GETFD) == -1 && open("/dev/null", O_RDWR) < 0)
      fail("opening /dev/null");
}

struct pipe_ends {
  int read = -1;
  int write = -1;
};

pipe_ends make_pipe() {
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) fail("pipe2");
  return {ends[0], ends[1]};
}

using run_clock = std::chrono::steady_clock;

// Produces the request's input in blocks, as it is written, and keeps the
// pause before each piece when there is one.
class input_stream {
 public:
  // With `whole_pieces`, each copy of a piece is written in one call of its
  // own: on a message socket or a pipe made for packets, one message or
  // packet each, an empty one too.
  input_stream(const std::vector<input_piece>& pieces,
               std::chrono::milliseconds pause, bool whole_pieces = false)
      : pieces_(pieces), pause_(pause), whole_pieces_(whole_pieces) {}

  // The bytes that may be written now: empty at the end of the input, and
  // while the pause before a piece lasts.
  std::string_view pending() {
    if (has_written_all() && piece_ < pieces_.size() && pause_over()) refill();
    return std::string_view(block_).substr(offset_);
  }
  // Whether a write is due now: one of no bytes too, for an empty message.
  bool write_due() { return !pending().empty() || message_due_; }
  void consume(std::size_t count) {
    offset_ += count;
    if (whole_pieces_) {
      offset_ = block_.size();
      message_due_ = false;
    }
  }
  [[nodiscard]] bool finished() const {
    return piece_ == pieces_.size() && has_written_all();
  }
  // When the pause that holds back the input ends, if one does.
  [[nodiscard]] std::optional<run_clock::time_point> resumes_at() const {
    return resume_at_;
  }
  // What is still to be written goes without waiting.
  void end_pauses() { pause_ = std::chrono::milliseconds(0); }
  void abandon() {
    piece_ = pieces_.size();
    block_.clear();
    offset_ = 0;
    message_due_ = false;
  }

 private:
  bool pause_over() {
    if (pause_.count() == 0) return true;
    const auto now = run_clock::now();
    if (!resume_at_) resume_at_ = now + pause_;
    if (now < *resume_at_) return false;
    resume_at_.reset();
    return true;
  }

  [[nodiscard]] bool has_written_all() const {
    return offset_ == block_.size() && !message_due_;
  }

  void refill() {
    block_.clear();
    offset_ = 0;
    if (whole_pieces_) {
      block_ = pieces_[piece_].text;
      message_due_ = true;
      if (++repetition_ >= pieces_[piece_].repeat) {
        ++piece_;
        repetition_ = 0;
      }
      return;
    }
    while (block_.size() < block_size && piece_ < pieces_.size()) {
      append_copies(pieces_[piece_]);
      if (pause_.count() != 0 && repetition_ == 0) break;
    }
  }

  // Appends as many copies of the piece as still fit in the block, at
  // least one, by doubling what is already there.
  void append_copies(const input_piece& piece) {
    if (!piece.text.empty()) {
      const std::size_t room = (block_size - block_.size()) / piece.text.size();
      const std::size_t copies =
          std::min(piece.repeat - repetition_, std::max<std::size_t>(room, 1));
      const std::size_t start = block_.size();
      block_ += piece.text;
      for (std::size_t made = 1; made < copies;) {
        const std::size_t more = std::min(made, copies - made);
        block_.append(block_, start, more * piece.text.size());
        made += more;
      }
      repetition_ += copies;
    }
    if (piece.text.empty() || repetition_ >= piece.repeat) {
      ++piece_;
      repetition_ = 0;
    }
  }

  static constexpr std::size_t block_size = std::size_t{64} * 1024;
  const std::vector<input_piece>& pieces_;
  std::chrono::milliseconds pause_;
  bool whole_pieces_;
  bool message_due_ = false;
  std::optional<run_clock::time_point> resume_at_;
  std::size_t piece_ = 0;
  std::size_t repetition_ = 0;
  std::string block_;
  std::size_t offset_ = 0;
};

// The child's standard input, and the parent's ends of it.
struct input_ends {
  int child = -1;   // becomes the child's descriptor 0; -1 for none
  int writer = -1;  // where the parent writes the input as it goes
  int file = -1;    // a file input, kept to read its offset afterwards
  std::string terminal = {};  // the path of a terminal input
  // A socket's or a packet pipe's reading end, kept likewise.
  int kept = -1;
};

void write_whole(int descriptor, input_stream& stream) {
  for (std::string_view block = stream.pending(); !block.empty();
       block = stream.pending()) {
    const ssize_t written = write(descriptor, block.data(), block.size());
    if (written <= 0) fail("writing the input file");
    stream.consume(static_cast<std::size_t>(written));
  }
}

void add_status_flags(int descriptor, int flags) {
  if (fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | flags) != 0)
    fail("fcntl");
}

// Writes the messages or packets of the input that there is room for
// before the program starts, each whole; the rest go as the program makes
// room, as a writer's would.
void write_what_fits(int descriptor, input_stream& stream) {
  add_status_flags(descriptor, O_NONBLOCK);
  while (stream.write_due()) {
    const std::string_view message = stream.pending();
    const ssize_t written = write(descriptor, message.data(), message.size());
    if (written < 0 && errno == EAGAIN) return;
    if (written != static_cast<ssize_t>(message.size()))
      fail("writing a message of the input");
    stream.consume(message.size());
  }
}

// A temporary file of the runner's own in `folder`, open for reading and
// writing; where `reopen_flags` are given, it is opened with them too,
// before its name goes. Returns both descriptors, the second -1 where it
// was not opened again.
std::array<int, 2> temporary_file(const char* folder, int reopen_flags = -1) {
  std::string path = std::string(folder) + "/process_runner_XXXXXX";
  const int file = mkostemp(path.data(), O_CLOEXEC);
  if (file < 0) return {-1, -1};
  const int reopened =
      reopen_flags < 0 ? -1 : open(path.c_str(), reopen_flags | O_CLOEXEC);
  unlink(path.c_str());
  return {file, reopened};
}

// Direct I/O needs a file system on disk, which /tmp often is not.
constexpr const char* direct_file_folder = "/var/tmp";

bool sends_messages(input_source source) {
  return source == input_source::datagram_socket ||
         source == input_source::seqpacket_socket ||
         source == input_source::packet_pipe;
}

// A socket's peek offset, then what waits in the input, read while it is
// ready: what a plain read after the program and the next reader would
// get, a message or a packet a read.
void read_what_is_left(int input, run_result& result) {
  int offset = 0;
  socklen_t length = sizeof offset;
  if (getsockopt(input, SOL_SOCKET, SO_PEEK_OFF, &offset, &length) == 0)
    result.peek_offset = offset;
  std::string left;
  std::array<char, std::size_t{64} * 1024> buffer;
  for (pollfd ready{input, POLLIN, 0};
       poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;) {
    const ssize_t count = read(input, buffer.data(), buffer.size());
    if (count <= 0) break;
    left.append(buffer.data(), static_cast<std::size_t>(count));
  }
  result.input_left = std::move(left);
}

int socket_type(input_source source) {
  switch (source) {
    case input_source::datagram_socket:
      return SOCK_DGRAM;
    case input_source::seqpacket_socket:
      return SOCK_SEQPACKET;
    default:
      return SOCK_STREAM;
  }
}

input_ends open_input(const run_request& request, input_stream& stream) {
  switch (request.source) {
    case input_source::stream_socket:
    case input_source::datagram_socket:
    case input_source::seqpacket_socket: {
      std::array<int, 2> ends{};
      if (socketpair(AF_UNIX, socket_type(request.source) | SOCK_CLOEXEC, 0,
                     ends.data()) != 0)
        fail("socketpair");
      // Room for messages longer than the default allows, as far as the
      // system lets a sender raise it.
      constexpr int send_buffer = 4 << 20;
      if (setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &send_buffer,
                     sizeof send_buffer) != 0)
        fail("setsockopt SO_SNDBUF");
      if (request.peek_offset &&
          setsockopt(ends[0], SOL_SOCKET, SO_PEEK_OFF, &*request.peek_offset,
                     sizeof *request.peek_offset) != 0)
        fail("setsockopt SO_PEEK_OFF");
      write_what_fits(ends[1], stream);
      // The program's end is kept too, to tell afterwards what it left.
      const int kept = fcntl(ends[0], F_DUPFD_CLOEXEC, 3);
      if (kept < 0) fail("fcntl F_DUPFD_CLOEXEC");
      return {ends[0], ends[1], -1, {}, kept};
    }
    case input_source::direct_file: {
      const auto [file, direct] =
          temporary_file(direct_file_folder, O_RDONLY | O_DIRECT);
      if (file < 0 || direct < 0) fail("opening a file for direct I/O");
      write_whole(file, stream);
      close(file);
      if (lseek(direct, request.input_start, SEEK_SET) != request.input_start)
        fail("entering the input file");
      return {direct, -1, direct};
    }
    case input_source::packet_pipe: {
      std::array<int, 2> ends{};
      if (pipe2(ends.data(), O_DIRECT | O_CLOEXEC) != 0) fail("pipe2");
      if (request.input_nonblocking) add_status_flags(ends[0], O_NONBLOCK);
      write_what_fits(ends[1], stream);
      const int kept = fcntl(ends[0], F_DUPFD_CLOEXEC, 3);
      if (kept < 0) fail("fcntl F_DUPFD_CLOEXEC");
      return {ends[0], ends[1], -1, {}, kept};
    }
    case input_source::pipe: {
      const pipe_ends ends = make_pipe();
      if (request.input_nonblocking) add_status_flags(ends.read, O_NONBLOCK);
      return {ends.read, ends.write, -1};
    }
    case input_source::file: {
      const int file = temporary_file("/tmp")[0];
      if (file < 0) fail("mkostemp");
      write_whole(file, stream);
      if (lseek(file, request.input_start, SEEK_SET) != request.input_start)
        fail("entering the input file");
      return {file, -1, file};
    }
    case input_source::terminal: {
      const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        fail("posix_openpt");
      const std::string path = ptsname(master);
      const int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (slave < 0) fail("opening the terminal");
      return {slave, master, -1, path};
    }
    case input_source::closed:
      return {};
    case input_source::directory: {
      const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (directory < 0) fail("opening /");
      return {directory, -1, -1};
    }
    case input_source::write_only: {
      const auto [file, write_only] = temporary_file("/tmp", O_WRONLY);
      if (file < 0 || write_only < 0) fail("opening a file write-only");
      close(file);
      return {write_only, -1, -1};
    }
  }
  return {};
}

std::vector<std::string> child_environment(const run_request& request) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = name == "PRINTF_EXPONENT_DIGITS";
    for (const auto& setting : request.environment)
      replaced |= setting.first == name;
    if (!replaced) entries.push_back(text);
  }
  for (const auto& setting : request.environment)
    entries.push_back(setting.first + "=" + setting.second);
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What the child does between fork and exec, all of it made ready before
// the fork: a child of a threaded parent may not allocate.
struct child_setup {
  std::vector<char*> argv;
  std::vector<char*> envp;
  bool sigpipe_ignored;
  bool sigxfsz_ignored;
  bool controlling_terminal;  // the input becomes it, in a new session
  int input;                  // -1 for a closed standard input
  output_target output;
  int output_pipe;
  int output_file;
  int error;
  std::vector<std::pair<int, std::uint64_t>> limits;
  int report;  // where a failed step is told; closed by a successful exec
};

// A step of the child's set-up that failed, as the child tells it. The
// step's name is a literal, at the same address in the parent.
struct setup_failure {
  const char* step;
  int error;
};

[[noreturn]] void setup_failed(int report, const char* step) {
  const setup_failure failure{step, errno};
  (void)!write(report, &failure, sizeof failure);
  _exit(127);
}

void check_step(bool succeeded, int report, const char* step) {
  if (!succeeded) setup_failed(report, step);
}

void attach_output(const child_setup& setup) {
  switch (setup.output) {
    case output_target::file:
      check_step(dup2(setup.output_file, STDOUT_FILENO) >= 0, setup.report,
                 "dup2 of the output file");
      break;
    case output_target::pipe:
    case output_target::reader_gone:
    case output_target::full_nonblocking_pipe:
    case output_target::full_nonblocking_pipe_reader_leaves:
      check_step(dup2(setup.output_pipe, STDOUT_FILENO) >= 0, setup.report,
                 "dup2 of the output pipe");
      break;
    case output_target::full_device: {
      const int full = open("/dev/full", O_WRONLY);
      check_step(full >= 0, setup.report, "opening /dev/full");
      check_step(dup2(full, STDOUT_FILENO) >= 0, setup.report,
                 "dup2 of /dev/full");
      close(full);
      break;
    }
    case output_target::closed:
      close(STDOUT_FILENO);
      break;
  }
}

[[noreturn]] void exec_child(const child_setup& setup) {
  const int report = setup.report;
  check_step(
      signal(SIGPIPE, setup.sigpipe_ignored ? SIG_IGN : SIG_DFL) != SIG_ERR,
      report, "setting SIGPIPE");
  check_step(
      signal(SIGXFSZ, setup.sigxfsz_ignored ? SIG_IGN : SIG_DFL) != SIG_ERR,
      report, "setting SIGXFSZ");
  if (setup.controlling_terminal) {
    // A session of its own with the terminal as its controlling terminal,
    // as a shell gives a program it starts.
    check_step(setsid() >= 0, report, "setsid");
    check_step(ioctl(setup.input, TIOCSCTTY, 0) == 0, report,
               "making the terminal the controlling one");
  } else {
    // A process group of its own, so that a run past its time limit is
    // ended whole: the shell that runs the program and the next reader,
    // and the program under a tracer or a launcher.
    check_step(setpgid(0, 0) == 0, report, "setpgid");
  }
  if (setup.input >= 0)
    check_step(dup2(setup.input, STDIN_FILENO) >= 0, report,
               "dup2 of the input");
  else
    close(STDIN_FILENO);
  attach_output(setup);
  check_step(dup2(setup.error, STDERR_FILENO) >= 0, report,
             "dup2 of the error pipe");
  for (const auto& [resource, value] : setup.limits) {
    const rlimit limit{value, value};
    check_step(setrlimit(resource, &limit) == 0, report, "setrlimit");
  }
  execve(setup.argv[0], setup.argv.data(), setup.envp.data());
  setup_failed(report, "execve");
}

// Waits until the child has started the program, and throws when it could
// not: a run set up otherwise than the request asks is the harness's own
// failure, never the program's.
void expect_started(pid_t child, int report, const std::string& program) {
  setup_failure failure{};
  ssize_t count = 0;
  while ((count = read(report, &failure, sizeof failure)) < 0 &&
         errno == EINTR) {
  }
  close(report);
  if (count == 0) return;
  int status = 0;
  (void)waitpid(child, &status, 0);
  errno = count == sizeof failure ? failure.error : errno;
  fail(std::string("the test harness could not set up the run of ") + program +
       ": " +
       (count == sizeof failure ? failure.step : "reading the child's report"));
}

// Fills a pipe until a write would block, and returns how many bytes it
// took.
std::size_t fill_pipe(int write_end) {
  add_status_flags(write_end, O_NONBLOCK);
  const std::string filler(4096, '#');
  std::size_t total = 0;
  // Whole blocks first, then single bytes into what room is left.
  for (std::size_t size : {filler.size(), std::size_t{1}}) {
    ssize_t written = 0;
    while ((written = write(write_end, filler.data(), size)) > 0)
      total += static_cast<std::size_t>(written);
    if (errno != EAGAIN) fail("filling the output pipe");
  }
  return total;
}

std::string first_line(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Whether some thread of a process in `session` waits in a read of the
// terminal at `terminal`, as /proc tells it.
bool reads_terminal(pid_t session, const std::string& terminal) {
  const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"),
                                                      closedir);
  if (!processes) return false;
  while (const dirent* process = readdir(processes.get())) {
    const std::string pid = process->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = first_line("/proc/" + pid + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t process_session = 0;
    if (!(fields >> state >> parent >> group >> process_session) ||
        process_session != session)
      continue;
    const std::string tasks = "/proc/" + pid + "/task";
    const std::unique_ptr<DIR, int (*)(DIR*)> threads(opendir(tasks.c_str()),
                                                      closedir);
    if (!threads) continue;
    while (const dirent* thread = readdir(threads.get())) {
      std::istringstream call(
          first_line(tasks + "/" + thread->d_name + "/syscall"));
      long number = -1;
      std::string descriptor;
      if (!(call >> number >> descriptor) || number != SYS_read) continue;
      const std::string link =
          "/proc/" + pid + "/fd/" +
          std::to_string(std::stoul(descriptor, nullptr, 16));
      std::array<char, 256> target{};
      const ssize_t length =
          readlink(link.c_str(), target.data(), target.size());
      if (length > 0 && terminal.compare(0, std::string::npos, target.data(),
                                         static_cast<std::size_t>(length)) == 0)
        return true;
    }
  }
  return false;
}

std::chrono::milliseconds until(run_clock::time_point moment) {
  return std::max(
      std::chrono::milliseconds(0),
      std::chrono::ceil<std::chrono::milliseconds>(moment - run_clock::now()));
}

}  // namespace

bool direct_input_supported() {
  const auto [file, direct] =
      temporary_file(direct_file_folder, O_RDONLY | O_DIRECT);
  if (file >= 0) close(file);
  if (direct < 0) return false;
  close(direct);
  return true;
}

run_result run_program(const std::vector<std::string>& command,
                       const run_request& request) {
  (void)signal(SIGPIPE, SIG_IGN);
  occupy_standard_descriptors();
  // A pause before the input means nothing to a file, written whole first.
  input_stream stream(request.input,
                      request.source == input_source::file
                          ? std::chrono::milliseconds(0)
                          : request.input_pause,
                      sends_messages(request.source));
  input_ends input = open_input(request, stream);
  pipe_ends output = make_pipe();
  int output_file = -1;
  if (request.output == output_target::file) {
    output_file = temporary_file("/tmp")[0];
    if (output_file < 0) fail("mkostemp");
  }
  pipe_ends error = make_pipe();
  std::size_t prefilled = 0;
  const bool reader_leaves =
      request.output == output_target::full_nonblocking_pipe_reader_leaves;
  if (request.output == output_target::full_nonblocking_pipe || reader_leaves)
    prefilled = fill_pipe(output.write);
  const std::size_t error_prefilled =
      request.error_full_nonblocking ? fill_pipe(error.write) : 0;
  if (request.output == output_target::reader_gone) close_if_open(output.read);
  std::vector<std::string> argv_strings = command;
  argv_strings.insert(argv_strings.end(), request.arguments.begin(),
                      request.arguments.end());
  std::vector<std::string> env_strings = child_environment(request);
  const pipe_ends report = make_pipe();
  child_setup setup{pointers_to(argv_strings),
                    pointers_to(env_strings),
                    request.sigpipe_ignored,
                    request.sigxfsz_ignored,
                    request.source == input_source::terminal,
                    input.child,
                    request.output,
                    output.write,
                    output_file,
                    error.write,
                    {},
                    report.write};
  for (auto [resource, value] :
       {std::pair{RLIMIT_AS, request.address_space_limit},
        std::pair{RLIMIT_STACK, request.stack_limit},
        std::pair{RLIMIT_FSIZE, request.file_size_limit},
        std::pair{RLIMIT_NOFILE, request.open_files_limit}})
    if (value) setup.limits.emplace_back(resource, *value);
  const auto start = run_clock::now();
  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) exec_child(setup);
  close(report.write);
  expect_started(child, report.read, command.front());
  if (input.child != input.file) close_if_open(input.child);
  close_if_open(output.write);
  close_if_open(error.write);
  if (input.writer >= 0) add_status_flags(input.writer, O_NONBLOCK);
  if (request.after_start) request.after_start(child);
  if (request.type_when_read_waits && !input.terminal.empty()) {
    // The child leads a session of its own.
    const auto give_up = start + request.time_limit / 2;
    while (!reads_terminal(child, input.terminal) && run_clock::now() < give_up)
      usleep(10'000);
  }

  run_result result;
  const auto deadline = start + request.time_limit;
  const auto drain_from = start + request.drain_delay;
  std::array<char, std::size_t{64} * 1024> buffer;
  while (output.read >= 0 || error.read >= 0) {
    const bool input_ready = stream.write_due();
    if (input.writer >= 0 && stream.finished() && request.close_input_at_end)
      close_if_open(input.writer);
    const bool draining = run_clock::now() >= drain_from;
    if (draining && reader_leaves && output.read >= 0) {
      close_if_open(output.read);
      continue;
    }
    std::array<pollfd, 3> watched{
        {{input_ready ? input.writer : -1, POLLOUT, 0},
         {draining ? output.read : -1, POLLIN, 0},
         {draining || error_prefilled == 0 ? error.read : -1, POLLIN, 0}}};
    if (until(deadline).count() <= 0) {
      kill(-child, SIGKILL);
      result.timed_out = true;
      break;
    }
    // Wakes for the deadline, and for the end of a pause or of the delay
    // before draining.
    auto wake = deadline;
    if (!draining) wake = std::min(wake, drain_from);
    if (stream.resumes_at()) wake = std::min(wake, *stream.resumes_at());
    if (poll(watched.data(), watched.size(),
             static_cast<int>(until(wake).count())) < 0 &&
        errno != EINTR)
      fail("poll");
    if (watched[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const std::string_view pending = stream.pending();
      const ssize_t written =
          write(input.writer, pending.data(), pending.size());
      if (written > 0 || (written == 0 && pending.empty())) {
        stream.consume(static_cast<std::size_t>(written));
      } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        close_if_open(input.writer);  // the child stopped reading
        stream.abandon();
      }
    }
    for (auto [index, descriptor, text] :
         {std::tuple{1, &output.read, &result.standard_output},
          std::tuple{2, &error.read, &result.standard_error}}) {
      if (!(watched[index].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t count = read(*descriptor, buffer.data(), buffer.size());
      if (count > 0)
        text->append(buffer.data(), static_cast<std::size_t>(count));
      else if (count == 0 || errno != EINTR)
        close_if_open(*descriptor);
    }
  }
  close_if_open(output.read);
  close_if_open(error.read);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  // A writer may outlive the program: what it had still to send goes in,
  // as far as there is room, so that what is left is what such a writer
  // leaves.
  if (input.kept >= 0 && input.writer >= 0) {
    stream.end_pauses();
    write_what_fits(input.writer, stream);
  }
  close_if_open(input.writer);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.cpu_time =
      std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      std::chrono::microseconds(usage.ru_utime.tv_usec +
                                usage.ru_stime.tv_usec);
  if (input.file >= 0) {
    result.input_offset = lseek(input.file, 0, SEEK_CUR);
    close_if_open(input.file);
  }
  if (input.kept >= 0) {
    read_what_is_left(input.kept, result);
    close_if_open(input.kept);
  }
  if (output_file >= 0) {
    lseek(output_file, 0, SEEK_SET);
    for (ssize_t count = 0;
         (count = read(output_file, buffer.data(), buffer.size())) > 0;)
      result.standard_output.append(buffer.data(),
                                    static_cast<std::size_t>(count));
    close_if_open(output_file);
  }
  for (auto [text, filler] :
       {std::pair{&result.standard_output, prefilled},
        std::pair{&result.standard_error, error_prefilled}})
    if (text->compare(0, filler, std::string(filler, '#')) == 0)
      text->erase(0, filler);
  return result;
}
