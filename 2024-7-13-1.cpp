// Reads one temperature in degrees Fahrenheit from standard input and writes
// it in degrees Celsius to standard output.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "number_text.h"

// The conversion is three operations, each rounded to double. Where the
// compiler keeps wider intermediates, as with the x87's 80-bit registers,
// (F - 32) x 5 may not overflow and results may be rounded twice.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error \
    "double arithmetic keeps extended precision here (FLT_EVAL_METHOD is not 0), which would round the conversion twice; on 32-bit x86, build with -msse2 -mfpmath=sse"
#endif

namespace {

constexpr const char* program_name = "2024-7-13-1";
constexpr int standard_input_descriptor = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;

// How standard input is read, by what it is:
// - a seekable file is read in blocks, and the bytes past the number are
//   given back;
// - a stream that cannot take bytes back, such as a pipe, a terminal or a
//   stream socket, gives its first bytes one read each, as the shell's
//   `read` does: the byte that ends a short number is then the last one
//   taken, and what follows stays for the next reader;
// - a message socket (datagram or sequenced packets) gives a whole message
//   to each read and drops what does not fit, so it is read in blocks: the
//   message that ends the number is taken whole, and those after it stay.
enum class input_kind { seekable, stream, messages };

constexpr std::size_t bytes_taken_singly = 64;

// A failed read or write is told in a line of this length at the most.
constexpr std::size_t message_capacity = 320;

}  // namespace

// The only platform-specific part: raw reads, writes and the close of the
// standard descriptors, the words for a failure, the one line that tells
// it, and giving unread bytes back to a seekable input.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwctype>

namespace {

using byte_count = int;

void prepare_standard_streams() {
  // Bytes pass through untranslated: no CR LF rewriting, no Ctrl-Z as end
  // of file, so that the byte counts agree with the file offset.
  (void)_setmode(0, _O_BINARY);
  (void)_setmode(1, _O_BINARY);
}

HANDLE handle_of(int descriptor) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

bool is_console(int descriptor) {
  DWORD mode = 0;
  return GetConsoleMode(handle_of(descriptor), &mode) != 0;
}

// Only a disk file has an offset; seeking a pipe or console is undefined.
input_kind kind_of_standard_input() {
  return GetFileType(handle_of(standard_input_descriptor)) == FILE_TYPE_DISK
             ? input_kind::seekable
             : input_kind::stream;
}

// Before Windows 8 a console read is served from a shared heap of 64 KiB,
// where a large one can fail; a typed line is far shorter than this.
std::size_t largest_input_read() {
  return is_console(standard_input_descriptor)
             ? 4096
             : std::numeric_limits<unsigned>::max();
}

void give_back_to_standard_input(std::size_t count) {
  (void)_lseeki64(0, -static_cast<__int64>(count), SEEK_CUR);
}

// The C runtime offers no non-blocking console or pipe handles, and no
// signal interrupts a call, so each read and write gives its final answer.
// A pipe whose writer has gone reads as the end of the input.
byte_count read_descriptor(int descriptor, char* buffer, std::size_t size) {
  SetLastError(0);
  return _read(descriptor, buffer, static_cast<unsigned>(size));
}

byte_count write_descriptor(int descriptor, const char* text,
                            std::size_t size) {
  SetLastError(0);
  return _write(descriptor, text, static_cast<unsigned>(size));
}

bool close_standard_output() {
  SetLastError(0);
  return _close(standard_output) == 0;
}

struct io_failure {
  int error;           // as the C runtime maps it
  DWORD system_error;  // 0 when the runtime failed without asking Windows
};

// Called at once after the call that failed, before anything else can
// overwrite the system's error.
io_failure last_failure(int error) { return {error, GetLastError()}; }

// A line of UTF-16, as the console takes it.
class message_line {
 public:
  void append(const char* text) {
    while (*text != '\0') append(static_cast<wchar_t>(*text++));
  }
  void append(const wchar_t* text) {
    while (*text != L'\0') append(*text++);
  }
  void append(wchar_t c) {
    if (length_ < chars_.size()) chars_[length_++] = c;
  }
  void trim_end() {
    while (length_ > 0 && iswspace(chars_[length_ - 1]) != 0) --length_;
  }
  [[nodiscard]] const wchar_t* data() const { return chars_.data(); }
  [[nodiscard]] DWORD size() const { return static_cast<DWORD>(length_); }

 private:
  std::array<wchar_t, message_capacity> chars_{};
  std::size_t length_ = 0;
};

// Windows' own words: the C runtime maps errors it has no name for, such as
// a pipe whose reader has gone, to "Invalid argument".
void append_words(message_line& line, const io_failure& failure) {
  std::array<wchar_t, message_capacity> words{};
  DWORD length = 0;
  if (failure.system_error != 0)
    length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        failure.system_error, 0, words.data(), static_cast<DWORD>(words.size()),
        nullptr);
  if (length == 0) {
    line.append(std::strerror(failure.error));
    return;
  }
  words[std::min<std::size_t>(length, words.size() - 1)] = L'\0';
  line.append(words.data());
  line.trim_end();
}

std::optional<io_failure> write_all(int descriptor, std::string_view text);

// A console shows UTF-16 in any code page; a file or a pipe gets the words
// in the ANSI code page, as programs of the C runtime write them.
void tell(const char* what, const io_failure& failure) {
  message_line line;
  line.append(program_name);
  line.append(": ");
  line.append(what);
  line.append(": ");
  append_words(line, failure);
  line.append(L'\n');
  if (is_console(standard_error)) {
    DWORD written = 0;
    (void)WriteConsoleW(handle_of(standard_error), line.data(), line.size(),
                        &written, nullptr);
    return;
  }
  std::array<char, message_capacity * 2> bytes{};
  const int length = WideCharToMultiByte(
      CP_ACP, 0, line.data(), static_cast<int>(line.size()), bytes.data(),
      static_cast<int>(bytes.size()), nullptr, nullptr);
  if (length > 0)
    (void)write_all(standard_error,
                    {bytes.data(), static_cast<std::size_t>(length)});
}

}  // namespace
#else
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using byte_count = ssize_t;

void prepare_standard_streams() {}

input_kind kind_of_standard_input() {
  struct stat status {};
  if (::fstat(standard_input_descriptor, &status) == 0 &&
      S_ISSOCK(status.st_mode)) {
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(standard_input_descriptor, SOL_SOCKET, SO_TYPE, &type,
                     &length) == 0 &&
        type != SOCK_STREAM)
      return input_kind::messages;
  }
  return ::lseek(standard_input_descriptor, 0, SEEK_CUR) >= 0
             ? input_kind::seekable
             : input_kind::stream;
}

std::size_t largest_input_read() {
  return std::numeric_limits<std::size_t>::max();
}

void give_back_to_standard_input(std::size_t count) {
  (void)::lseek(standard_input_descriptor, -static_cast<off_t>(count),
                SEEK_CUR);
}

// POSIX lets the two differ; on Linux they are one value, so the second
// test is never reached there.
bool is_not_ready(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;  // GCOVR_EXCL_LINE
}

// A standard descriptor may be non-blocking, made so by another process
// that shares its file description. Its flags are theirs, so a call that is
// not ready waits here, without spinning, until it is. Empty when poll
// itself fails, with its error in errno; false when it reports instead a
// hang-up, an error or a descriptor that is not open.
std::optional<bool> wait_until_ready(int descriptor, short events) {
  pollfd watched{descriptor, events, 0};
  while (::poll(&watched, 1, -1) < 0)
    if (errno != EINTR) return std::nullopt;
  return (watched.revents & events) != 0;
}

// Makes `attempt` until it answers: again when interrupted, and when not
// ready, again once poll says it is. After a hang-up or an error, one more
// attempt gives the answer the system gives: the end of the input, or the
// error that names the failure.
template <typename system_call>
byte_count answer_of(int descriptor, short events, system_call attempt) {
  bool ready = true;
  for (;;) {
    const ssize_t count = attempt();
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    if (!is_not_ready(errno) || !ready) return -1;
    const std::optional<bool> polled = wait_until_ready(descriptor, events);
    if (!polled) return -1;
    ready = *polled;
  }
}

byte_count read_descriptor(int descriptor, char* buffer, std::size_t size) {
  return answer_of(descriptor, POLLIN,
                   [&] { return ::read(descriptor, buffer, size); });
}

byte_count write_descriptor(int descriptor, const char* text,
                            std::size_t size) {
  return answer_of(descriptor, POLLOUT,
                   [&] { return ::write(descriptor, text, size); });
}

// Some file systems (NFS, or any under a quota) report a failed write only
// at the close. Linux has closed the descriptor even when the close was
// interrupted, so that is not tried again.
bool close_standard_output() {
  return ::close(standard_output) == 0 || errno == EINTR;
}

struct io_failure {
  int error;
};

io_failure last_failure(int error) { return {error}; }

std::optional<io_failure> write_all(int descriptor, std::string_view text);

void tell(const char* what, const io_failure& failure) {
  std::array<char, message_capacity> line{};
  // Cut short, if it must be, and terminated either way.
  (void)std::snprintf(line.data(), line.size(), "%s: %s: %s\n", program_name,
                      what, std::strerror(failure.error));
  (void)write_all(standard_error, line.data());
}

}  // namespace
#endif

namespace {

// Standard input, read without a buffer of its own so that a seekable input
// can be left positioned just after the number for whoever reads it next.
// A failed read ends the input, which read_number then asks no more of,
// and is kept to be told.
class standard_input final : public byte_source {
 public:
  std::size_t read_into(char* buffer, std::size_t capacity) override {
    const bool singly =
        kind_ == input_kind::stream && taken_ < bytes_taken_singly;
    const std::size_t size = std::min(capacity, singly ? 1 : largest_read_);
    const byte_count count =
        read_descriptor(standard_input_descriptor, buffer, size);
    if (count < 0) {
      failure_ = last_failure(errno);
      return 0;
    }
    taken_ += static_cast<std::size_t>(count);
    return static_cast<std::size_t>(count);
  }

  void unread(std::size_t count) override {
    if (kind_ == input_kind::seekable) give_back_to_standard_input(count);
  }

  [[nodiscard]] const std::optional<io_failure>& failure() const {
    return failure_;
  }

 private:
  input_kind kind_ = kind_of_standard_input();
  std::size_t largest_read_ = largest_input_read();
  std::size_t taken_ = 0;
  std::optional<io_failure> failure_;
};

std::optional<io_failure> write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const byte_count written =
        write_descriptor(descriptor, text.data(), text.size());
    if (written <= 0) return last_failure(written < 0 ? errno : EIO);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

// The one place that notices output that was lost, whether a write or the
// close after it failed.
std::optional<io_failure> deliver(std::string_view text) {
  if (std::optional<io_failure> failure = write_all(standard_output, text))
    return failure;
  if (!close_standard_output()) return last_failure(errno);
  return std::nullopt;
}

}  // namespace

// The program throws nothing, yet GNU's C++ library links in its default
// terminate handler, which names the type of an uncaught exception and so
// brings the whole demangler: a fifth of the program's file, mapped at
// every start. This one ends the process as the standard asks of a
// terminate handler, without the name. Since nothing is thrown, no run
// reaches it.
#if defined(__GLIBCXX__)
namespace __gnu_cxx {
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
void __verbose_terminate_handler() { std::abort(); }  // GCOVR_EXCL_LINE
}  // namespace __gnu_cxx
#endif

int main() {
  prepare_standard_streams();
  standard_input input;
  const double fahrenheit = read_number(input).value;
  // A value read from a failed input may be any part of the number.
  if (input.failure()) {
    tell("read error", *input.failure());
    return 1;
  }
  const double celsius = (fahrenheit - 32.0) * 5.0 / 9.0;
  const number_text text = format_number(celsius);
  if (const std::optional<io_failure> failure = deliver(text.view())) {
    tell("write error", *failure);
    return 1;
  }
  return 0;
}
