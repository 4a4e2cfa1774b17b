// Runs a program as a child process with given standard input, arguments
// and environment, and collects what it writes and how it ends.
#ifndef PROCESS_RUNNER_H
#define PROCESS_RUNNER_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

enum class input_source {
  pipe,
  file,        // a seekable regular file holding the input
  terminal,    // a pseudo-terminal in canonical mode, written as typed
  closed,      // no standard input at all
  directory,   // a descriptor that cannot be read
  write_only,  // a file opened for writing only
  // Unix sockets; each copy of an input piece is sent as one message, as
  // many as there is room for before the program starts, the rest as it
  // makes room.
  stream_socket,
  datagram_socket,
  seqpacket_socket,
  direct_file,  // a file on disk in /var/tmp, opened for direct I/O
  // A pipe made for packets (pipe2 with O_DIRECT); each copy of an input
  // piece is written as one packet, likewise.
  packet_pipe,
};

// Whether a file in /var/tmp can be opened for direct I/O (O_DIRECT), which
// some file systems, such as tmpfs, refuse.
bool direct_input_supported();

enum class output_target {
  pipe,
  full_device,
  closed,
  reader_gone,  // a pipe whose reading end is closed before the program starts
  // A non-blocking pipe, full when the program starts, that is read only
  // once the request's drain_delay has passed.
  full_nonblocking_pipe,
  // The same, but at drain_delay its reader closes it unread.
  full_nonblocking_pipe_reader_leaves,
  file,  // a regular file, read back once the program has ended
};

struct run_request {
  std::vector<input_piece> input = {};
  input_source source = input_source::pipe;
  // Where a file input is entered.
  off_t input_start = 0;
  // The peek offset (SO_PEEK_OFF) that a socket input is handed over with;
  // the system's own is none (-1).
  std::optional<int> peek_offset = {};
  // When false, a pipe or terminal stays open after the input until the
  // program exits, as when a user types and waits.
  bool close_input_at_end = true;
  // Sets O_NONBLOCK on the program's end of an input pipe, or a pipe made
  // for packets.
  bool input_nonblocking = false;
  // Waited before each input piece is written; with a pause, each piece
  // goes in writes of its own.
  std::chrono::milliseconds input_pause{0};
  std::vector<std::string> arguments = {};
  // Set on top of this process's own environment, from which
  // PRINTF_EXPONENT_DIGITS is removed.
  std::vector<std::pair<std::string, std::string>> environment = {};
  output_target output = output_target::pipe;
  // How long standard output is left unread after the start.
  std::chrono::milliseconds drain_delay{0};
  // Standard error, likewise full and non-blocking until drain_delay has
  // passed.
  bool error_full_nonblocking = false;
  // The program starts with SIGPIPE, or SIGXFSZ, ignored instead of at its
  // default.
  bool sigpipe_ignored = false;
  bool sigxfsz_ignored = false;
  std::optional<std::uint64_t> address_space_limit = {};
  std::optional<std::uint64_t> stack_limit = {};
  std::optional<std::uint64_t> file_size_limit = {};
  std::optional<std::uint64_t> open_files_limit = {};
  std::chrono::milliseconds time_limit = std::chrono::minutes(2);
  // Called with the child's pid once it has started, before any input.
  std::function<void(pid_t)> after_start = {};
  // For a terminal: the input is typed only once a process of the program's
  // session waits in a read of the terminal, as a user types at a prompt. A
  // console layer such as Wine's discards what was typed before it took
  // over the terminal.
  bool type_when_read_waits = false;
};

struct run_result {
  // Both without the bytes that filled a full pipe before the program
  // started.
  std::string standard_output;
  std::string standard_error;
  std::optional<int> exit_status;     // empty when ended by a signal
  std::optional<int> signal;          // the signal that ended it
  bool timed_out = false;             // killed for passing the time limit
  std::optional<off_t> input_offset;  // where a file input was left
  // A socket input's peek offset after the run, and what was left in it
  // or in a pipe made for packets, once the rest of the input has been
  // written as far as there is room: the messages or packets joined, or
  // the stream's bytes.
  std::optional<int> peek_offset;
  std::optional<std::string> input_left;
  std::chrono::microseconds cpu_time{0};  // user and system, of the process
};

// `command` is the program and any leading arguments of its own (such as
// the program run under a launcher); the request's arguments follow them.
run_result run_program(const std::vector<std::string>& command,
                       const run_request& request);

#endif
