// Runs a program as a child process with given standard input bytes,
// arguments and environment, and collects what it writes and how it ends.
#ifndef PROCESS_RUNNER_H
#define PROCESS_RUNNER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// `text` written `repeat` times: long inputs are produced as they are
// written, never held whole in memory.
struct input_piece {
  std::string text;
  std::size_t repeat = 1;
};

enum class output_target { pipe, full_device, closed };

struct run_request {
  std::vector<input_piece> input;
  bool close_input_at_end = true;  // else the pipe stays open until exit
  std::vector<std::string> arguments;
  // Set on top of this process's own environment, from which
  // PRINTF_EXPONENT_DIGITS is removed.
  std::vector<std::pair<std::string, std::string>> environment;
  output_target output = output_target::pipe;
  std::optional<std::uint64_t> address_space_limit;
};

struct run_result {
  std::string standard_output;
  std::string standard_error;
  std::optional<int> exit_status;  // empty when ended by a signal or timeout
  bool timed_out = false;
};

// `command` is the program and any leading arguments of its own (such as
// the program run under a launcher); the request's arguments follow them.
run_result run_program(const std::vector<std::string>& command,
                       const run_request& request);

#endif
