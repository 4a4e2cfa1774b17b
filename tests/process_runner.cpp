#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <tuple>

extern char** environ;

namespace {

constexpr auto run_time_limit = std::chrono::seconds(120);

struct pipe_ends {
  int read = -1;
  int write = -1;
};

pipe_ends make_pipe() {
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  return {ends[0], ends[1]};
}

void close_if_open(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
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
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Produces the request's input in blocks, as it is written.
class input_stream {
 public:
  explicit input_stream(const std::vector<input_piece>& pieces)
      : pieces_(pieces) {}

  // The bytes not yet written; empty at the end.
  std::string_view pending() {
    if (offset_ == block_.size()) refill();
    return std::string_view(block_).substr(offset_);
  }
  void consume(std::size_t count) { offset_ += count; }
  void abandon() {
    piece_ = pieces_.size();
    block_.clear();
    offset_ = 0;
  }

 private:
  void refill() {
    block_.clear();
    offset_ = 0;
    while (block_.size() < 64 * 1024 && piece_ < pieces_.size()) {
      const input_piece& piece = pieces_[piece_];
      if (repetition_ < piece.repeat) {
        block_ += piece.text;
        ++repetition_;
      } else {
        ++piece_;
        repetition_ = 0;
      }
    }
  }

  const std::vector<input_piece>& pieces_;
  std::size_t piece_ = 0;
  std::size_t repetition_ = 0;
  std::string block_;
  std::size_t offset_ = 0;
};

[[noreturn]] void exec_child(const std::vector<std::string>& command,
                             const run_request& request, pipe_ends input,
                             pipe_ends output, pipe_ends error) {
  std::vector<std::string> argv_strings = command;
  argv_strings.insert(argv_strings.end(), request.arguments.begin(),
                      request.arguments.end());
  std::vector<std::string> env_strings = child_environment(request);
  std::vector<char*> argv = pointers_to(argv_strings);
  std::vector<char*> envp = pointers_to(env_strings);

  signal(SIGPIPE, SIG_DFL);
  dup2(input.read, STDIN_FILENO);
  switch (request.output) {
    case output_target::pipe:
      dup2(output.write, STDOUT_FILENO);
      break;
    case output_target::full_device: {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, STDOUT_FILENO);
      close(full);
      break;
    }
    case output_target::closed:
      close(STDOUT_FILENO);
      break;
  }
  dup2(error.write, STDERR_FILENO);
  if (request.address_space_limit) {
    const rlimit limit{*request.address_space_limit,
                       *request.address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
  }
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

run_result run_program(const std::vector<std::string>& command,
                       const run_request& request) {
  signal(SIGPIPE, SIG_IGN);
  pipe_ends input = make_pipe();
  pipe_ends output = make_pipe();
  pipe_ends error = make_pipe();
  const pid_t child = fork();
  if (child < 0)
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child == 0) exec_child(command, request, input, output, error);
  close_if_open(input.read);
  close_if_open(output.write);
  close_if_open(error.write);
  fcntl(input.write, F_SETFL, O_NONBLOCK);

  run_result result;
  input_stream stream(request.input);
  const auto deadline = std::chrono::steady_clock::now() + run_time_limit;
  std::array<char, 64 * 1024> buffer;
  while (output.read >= 0 || error.read >= 0) {
    if (input.write >= 0 && stream.pending().empty() &&
        request.close_input_at_end)
      close_if_open(input.write);
    std::array<pollfd, 3> watched{{{input.write, POLLOUT, 0},
                                   {output.read, POLLIN, 0},
                                   {error.read, POLLIN, 0}}};
    if (stream.pending().empty()) watched[0].fd = -1;
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) {
      kill(child, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (poll(watched.data(), watched.size(),
             static_cast<int>(remaining.count())) < 0 &&
        errno != EINTR)
      break;
    if (watched[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const std::string_view pending = stream.pending();
      const ssize_t written =
          write(input.write, pending.data(), pending.size());
      if (written > 0) {
        stream.consume(static_cast<std::size_t>(written));
      } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        close_if_open(input.write);  // the child stopped reading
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
  close_if_open(input.write);
  close_if_open(output.read);
  close_if_open(error.read);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}
