// Reads one temperature in degrees Fahrenheit from standard input and writes
// it in degrees Celsius to standard output.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "number_text.h"

namespace {

// A failed write is told in a line of this length at the most.
using failure_text = std::array<char, 256>;

}  // namespace

// The only platform-specific part: raw reads and writes of the standard
// descriptors, the words for a failed write, and giving unread bytes back to
// a seekable input.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cctype>

namespace {

using byte_count = int;

void prepare_standard_streams() {
  // Bytes pass through untranslated: no CR LF rewriting, no Ctrl-Z as end
  // of file, so that the byte counts agree with the file offset.
  (void)_setmode(0, _O_BINARY);
  (void)_setmode(1, _O_BINARY);
}

// The C runtime offers no non-blocking console or pipe handles, and no
// signal interrupts a call, so each read and write gives its final answer.
byte_count read_descriptor(int descriptor, char* buffer, std::size_t size) {
  return _read(descriptor, buffer, static_cast<unsigned>(size));
}

byte_count write_descriptor(int descriptor, const char* text,
                            std::size_t size) {
  SetLastError(0);
  return _write(descriptor, text, static_cast<unsigned>(size));
}

struct write_failure {
  int error;           // as the C runtime maps it
  DWORD system_error;  // 0 when the runtime failed without asking Windows
};

// Called at once after the write that failed, before anything else can
// overwrite the system's error.
write_failure last_write_failure(int error) { return {error, GetLastError()}; }

// Windows' own words: the C runtime maps errors it has no name for, such as
// a pipe whose reader has gone, to "Invalid argument".
failure_text describe(const write_failure& failure) {
  failure_text text{};
  DWORD length = 0;
  if (failure.system_error != 0)
    length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        failure.system_error, 0, text.data(), static_cast<DWORD>(text.size()),
        nullptr);
  while (length > 0 &&
         std::isspace(static_cast<unsigned char>(text[length - 1])) != 0)
    text[--length] = '\0';
  if (length == 0)
    (void)std::snprintf(text.data(), text.size(), "%s",
                        std::strerror(failure.error));
  return text;
}

void give_back_to_standard_input(std::size_t count) {
  // Only a disk file has an offset; seeking a pipe or console is undefined.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(0));
  if (GetFileType(handle) == FILE_TYPE_DISK)
    (void)_lseeki64(0, -static_cast<__int64>(count), SEEK_CUR);
}

}  // namespace
#else
#include <poll.h>
#include <unistd.h>

namespace {

using byte_count = ssize_t;

void prepare_standard_streams() {}

bool is_not_ready(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A standard descriptor may be non-blocking, made so by another process
// that shares its file description. Its flags are theirs, so a call that is
// not ready waits here, without spinning, until it is. Returns false when
// poll reports instead a hang-up, an error or a descriptor that is not open.
bool wait_until_ready(int descriptor, short events) {
  pollfd watched{descriptor, events, 0};
  while (::poll(&watched, 1, -1) < 0)
    if (errno != EINTR) return false;
  return (watched.revents & events) != 0;
}

// A hang-up while waiting for input is its end.
byte_count read_descriptor(int descriptor, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, size);
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    if (!is_not_ready(errno) || !wait_until_ready(descriptor, POLLIN))
      return -1;
  }
}

byte_count write_descriptor(int descriptor, const char* text,
                            std::size_t size) {
  bool ready = true;
  for (;;) {
    const ssize_t written = ::write(descriptor, text, size);
    if (written >= 0) return written;
    if (errno == EINTR) continue;
    if (!is_not_ready(errno) || !ready) return -1;
    // After a hang-up or an error, one more write names the failure.
    ready = wait_until_ready(descriptor, POLLOUT);
  }
}

struct write_failure {
  int error;
};

write_failure last_write_failure(int error) { return {error}; }

failure_text describe(const write_failure& failure) {
  failure_text text{};
  (void)std::snprintf(text.data(), text.size(), "%s",
                      std::strerror(failure.error));
  return text;
}

void give_back_to_standard_input(std::size_t count) {
  // Fails harmlessly on a pipe or a terminal, which cannot give bytes back.
  (void)::lseek(0, -static_cast<off_t>(count), SEEK_CUR);
}

}  // namespace
#endif

namespace {

constexpr const char* program_name = "2024-7-13-1";
constexpr int standard_output = 1;

// Standard input, read without a buffer of its own so that a seekable input
// can be left positioned just after the number for whoever reads it next.
class standard_input final : public byte_source {
 public:
  std::size_t read_into(char* buffer, std::size_t capacity) override {
    const byte_count count = read_descriptor(0, buffer, capacity);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
  }

  void unread(std::size_t count) override {
    give_back_to_standard_input(count);
  }
};

std::optional<write_failure> write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const byte_count written =
        write_descriptor(descriptor, text.data(), text.size());
    if (written <= 0) return last_write_failure(written < 0 ? errno : EIO);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

// The one place that notices output that was lost: says so on standard
// error and gives the exit status.
int write_result(std::string_view text) {
  const std::optional<write_failure> failure = write_all(standard_output, text);
  if (!failure) return 0;
  (void)std::fprintf(stderr, "%s: write error: %s\n", program_name,
                     describe(*failure).data());
  return 1;
}

}  // namespace

int main() {
  prepare_standard_streams();
  standard_input input;
  const double fahrenheit = read_number(input).value;
  const double celsius = (fahrenheit - 32.0) * 5.0 / 9.0;
  const number_text text = format_number(celsius);
  return write_result(text.view());
}
