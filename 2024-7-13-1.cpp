// Reads one temperature in degrees Fahrenheit from standard input and writes
// it in degrees Celsius to standard output.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cstdint>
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
// - a pipe, a FIFO or a stream socket is looked at before it is taken:
//   tee copies a pipe's bytes into a pipe of the program's own, a peek
//   shows a socket's. What the number has used of a look is taken once
//   the next look is asked for, and at the end, so that no writer waits
//   on what the program has seen, and the byte that stopped the number
//   stays, as on a file. The value is read only from bytes the program
//   took: a take that is not what the look showed, because another
//   reader shares the input, is a read error;
// - a source of records, such as a pipe that a writer made for packets or
//   a device of records, gives one whole record to each read and drops
//   what does not fit, so it is read in blocks, a record at a time. A
//   pipe is a source of records once a look shows a packet, and where it
//   cannot be looked at, for a read in blocks is right for both kinds;
// - a message socket (datagram or sequenced packets) gives each message
//   whole, taken as soon as the number reaches it; one longer than a
//   block is looked at in blocks first, and taken whole once the number
//   has left it or ended in it. The messages after the number's stay;
// - a socket whose kind the system will not tell is peeked at, which
//   shows a message socket; any other is a stream socket;
// - what cannot be looked at or given back to, a terminal or an input
//   the system will not name, gives its first bytes one read each, as
//   the shell's `read` does: the byte that ends a short number is then
//   the last one taken, and what follows stays for the next reader.
enum class input_kind {
  seekable,
  stream,
  pipe,
  stream_socket,
  records,
  messages,
  untold_socket
};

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

// How long a read waits before it looks again at an empty pipe in
// PIPE_NOWAIT mode: the mode is the caller's, and is kept.
constexpr DWORD empty_pipe_wait_ms = 10;

// Standard input is read with ReadFile, which tells what the C runtime's
// _read takes for failures: a message of a message-mode pipe longer than
// the read (ERROR_MORE_DATA), whose rest stays for the next read, and an
// empty pipe in PIPE_NOWAIT mode (ERROR_NO_DATA), which is waited for. A
// pipe ends only when its writer has gone: a read of nothing from it before
// then is an empty message, or an empty write, which is passed over. A
// descriptor with no handle is left to the runtime, which names the fault.
// No signal interrupts a call, so each read gives its final answer.
byte_count read_descriptor(int descriptor, char* buffer, std::size_t size) {
  const HANDLE handle = handle_of(descriptor);
  if (handle == INVALID_HANDLE_VALUE) {
    SetLastError(0);
    return _read(descriptor, buffer, static_cast<unsigned>(size));
  }
  for (;;) {
    DWORD count = 0;
    if (ReadFile(handle, buffer, static_cast<DWORD>(size), &count, nullptr) ||
        GetLastError() == ERROR_MORE_DATA) {
      if (count == 0 && size > 0 &&
          GetNamedPipeInfo(handle, nullptr, nullptr, nullptr, nullptr) != 0)
        continue;
      return static_cast<byte_count>(count);
    }
    switch (GetLastError()) {
      case ERROR_BROKEN_PIPE:
        return 0;
      case ERROR_NO_DATA:
        Sleep(empty_pipe_wait_ms);
        break;
      default:
        errno = EIO;
        return -1;
    }
  }
}

byte_count write_descriptor(int descriptor, const char* text,
                            std::size_t size) {
  SetLastError(0);
  return _write(descriptor, text, static_cast<unsigned>(size));
}

class input_reader {
 public:
  [[nodiscard]] bool takes_bytes_singly() const {
    return kind_ == input_kind::stream;
  }

  byte_count read(char* buffer, std::size_t size, std::size_t /*capacity*/) {
    return read_descriptor(standard_input_descriptor, buffer,
                           std::min(size, largest_read_));
  }

  // False, with errno, where the bytes could not be given back.
  [[nodiscard]] bool give_back(std::size_t count) const {
    return kind_ != input_kind::seekable ||
           _lseeki64(standard_input_descriptor, -static_cast<__int64>(count),
                     SEEK_CUR) >= 0;
  }

  // Each read took only what it handed over.
  static bool take_what_was_read(bool /*failed*/) { return true; }

 private:
  input_kind kind_ = kind_of_standard_input();
  std::size_t largest_read_ = largest_input_read();
};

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
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using byte_count = ssize_t;

void prepare_standard_streams() {}

input_kind kind_of_socket() {
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(standard_input_descriptor, SOL_SOCKET, SO_TYPE, &type,
                   &length) != 0)
    return input_kind::untold_socket;
  return type == SOCK_STREAM ? input_kind::stream_socket : input_kind::messages;
}

// One call tells a pipe, two the other kinds. A stream refuses a seek with
// ESPIPE; a device of records, such as the kernel's log (/dev/kmsg), with
// EINVAL, and it would drop a record that a read is too small for. A TAP
// device refuses it with ESPIPE, as a terminal does: a device that is no
// terminal is read as records.
input_kind kind_of_standard_input() {
  struct stat status {};
  const bool named = ::fstat(standard_input_descriptor, &status) == 0;
  if (named && S_ISSOCK(status.st_mode)) return kind_of_socket();
  if (named && S_ISFIFO(status.st_mode)) return input_kind::pipe;
  if (::lseek(standard_input_descriptor, 0, SEEK_CUR) >= 0)
    return input_kind::seekable;
  if (errno == EINVAL) return input_kind::records;
  return named && S_ISCHR(status.st_mode) &&
                 ::isatty(standard_input_descriptor) == 0
             ? input_kind::records
             : input_kind::stream;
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

// Direct I/O (O_DIRECT) reads only from offsets aligned to the device's
// logical block, which is at most a page on the disks Linux serves.
constexpr off_t direct_io_alignment = 4096;

// Where a take of `taken` bytes leaves a socket's peek offset: back by as
// much, to no less than the first byte. None stays none.
int moved_back(int peek_offset, std::size_t taken) {
  if (peek_offset < 0 || taken >= static_cast<std::size_t>(peek_offset))
    return std::min(peek_offset, 0);
  return peek_offset - static_cast<int>(taken);
}

// recvmsg on standard input, with the flags it reports in `reported`.
// NOLINTNEXTLINE(readability-non-const-parameter): recvmsg fills it
byte_count receive(char* buffer, std::size_t size, int flags, int& reported) {
  iovec piece{buffer, size};
  msghdr header{};
  header.msg_iov = &piece;
  header.msg_iovlen = 1;
  const byte_count count = answer_of(standard_input_descriptor, POLLIN, [&] {
    return ::recvmsg(standard_input_descriptor, &header, flags);
  });
  reported = header.msg_flags;
  return count;
}

// A read of nothing from a message socket is an empty message, which is no
// end, or, on a sequenced-packet socket whose peer has gone, the end: then
// no bytes wait, and poll reports the hang-up. A datagram socket has no
// end.
bool messages_ended() {
  int waiting = 0;
  if (::ioctl(standard_input_descriptor, FIONREAD, &waiting) == 0 &&
      waiting > 0)
    return false;
  pollfd watched{standard_input_descriptor, POLLRDHUP, 0};
  return ::poll(&watched, 1, 0) > 0 &&
         (watched.revents & (POLLRDHUP | POLLHUP)) != 0;
}

class input_reader {
 public:
  [[nodiscard]] bool takes_bytes_singly() const {
    return kind_ == input_kind::stream;
  }

  // Reads `size` bytes at the most, 1 when taken singly, into a buffer of
  // `capacity`.
  byte_count read(char* buffer, std::size_t size, std::size_t capacity) {
    switch (kind_) {
      case input_kind::seekable:
        return read_file(buffer, capacity);
      case input_kind::pipe:
      case input_kind::stream_socket:
        return look(buffer, capacity);
      case input_kind::messages:
        return read_message(buffer, capacity);
      case input_kind::untold_socket:
        return read_untold(buffer, capacity);
      case input_kind::records:
        return read_descriptor(standard_input_descriptor, buffer, capacity);
      case input_kind::stream:
        break;
    }
    return read_descriptor(standard_input_descriptor, buffer, size);
  }

  // False, with errno, where the bytes could not be given back.
  bool give_back(std::size_t count) {
    if (kind_ == input_kind::seekable)
      return ::lseek(standard_input_descriptor, -static_cast<off_t>(count),
                     SEEK_CUR) >= 0;
    if (looked_ > 0) unused_ = count;
    return true;
  }

  // Takes what the number used of the last look, or the long message that
  // it ended in, and leaves the socket's peek offset where the system's
  // own takes of what the program took would have left it, after a failed
  // read too. False, with errno, on failure.
  bool take_what_was_read(bool failed) {
    bool taken = true;
    if (!failed && in_long_message()) taken = take_long_message();
    if (!failed && taken) taken = take_looked();
    const int error = errno;
    leave_peek_offset();
    errno = error;
    return taken;
  }

 private:
  // A file opened for direct I/O and entered past the start of a block
  // refuses the read: it is read from the block's start instead, and the
  // bytes before the offset are skipped.
  static byte_count read_file(char* buffer, std::size_t capacity) {
    const byte_count count =
        read_descriptor(standard_input_descriptor, buffer, capacity);
    if (count >= 0 || errno != EINVAL) return count;
    const int flags = ::fcntl(standard_input_descriptor, F_GETFL);
    const off_t offset = ::lseek(standard_input_descriptor, 0, SEEK_CUR);
    const off_t skipped = offset % direct_io_alignment;
    if (flags < 0 || (flags & O_DIRECT) == 0 || offset < 0 || skipped == 0 ||
        ::lseek(standard_input_descriptor, offset - skipped, SEEK_SET) < 0) {
      errno = EINVAL;
      return -1;
    }
    const byte_count aligned =
        read_descriptor(standard_input_descriptor, buffer, capacity);
    if (aligned < 0) return -1;
    // Only a file cut short since the first read ends before the offset;
    // the offset is then left where it was.
    if (aligned <= skipped) {
      (void)::lseek(standard_input_descriptor, offset, SEEK_SET);
      return 0;
    }
    const auto kept = static_cast<std::size_t>(aligned - skipped);
    std::memmove(buffer, buffer + skipped, kept);
    return static_cast<byte_count>(kept);
  }

  // A look fills the first half of the buffer; the take of it is read
  // into the second half, and compared.
  byte_count look(char* buffer, std::size_t capacity) {
    if (!take_looked()) return -1;
    const std::size_t half = capacity / 2;
    const byte_count count = kind_ == input_kind::pipe
                                 ? look_at_pipe(buffer, half)
                                 : look_at_socket(buffer, half);
    if (kind_ == input_kind::records)
      return read_descriptor(standard_input_descriptor, buffer, capacity);
    if (count > 0) {
      looked_at_ = buffer;
      take_room_ = buffer + half;
      looked_ = static_cast<std::size_t>(count);
    }
    return count;
  }

  // Takes what the number used of the last look: all of it, or up to the
  // byte given back. Each take moves a peek offset back by what it takes.
  bool take_looked() {
    const std::size_t used = looked_ - unused_;
    looked_ = 0;
    unused_ = 0;
    if (used == 0) return true;
    std::size_t taken = 0;
    while (taken < used) {
      int reported = 0;
      const byte_count count =
          kind_ == input_kind::pipe
              ? read_descriptor(standard_input_descriptor, take_room_ + taken,
                                used - taken)
              : receive(take_room_ + taken, used - taken, 0, reported);
      if (count < 0) return false;
      if (count == 0) break;
      taken += static_cast<std::size_t>(count);
    }
    bytes_taken_ += taken;
    peek_offset_ = moved_back(peek_offset_, taken);
    if (taken != used || std::memcmp(looked_at_, take_room_, used) != 0) {
      errno = EIO;
      return false;
    }
    return true;
  }

  // tee copies what waits in the pipe, waiting for it as a read would,
  // into the program's own pipe, which is read whole. A writer that made
  // the pipe with O_DIRECT, a flag of the writing end alone, has each of
  // its writes read whole, and what a read does not take of one dropped:
  // the copy keeps those marks, so a read of one byte of a first write of
  // two or more shows a packet, and the pipe is then read as records. A
  // pipe whose first write is of one byte is looked at again. Where the
  // copy is refused (no descriptor left for it, or tee or FIONREAD
  // refused, as a sandbox may), the pipe is read as records too.
  byte_count look_at_pipe(char* buffer, std::size_t size) {
    if (copy_[0] < 0 && ::pipe2(copy_.data(), O_CLOEXEC) != 0) {
      kind_ = input_kind::records;
      return 0;
    }
    const byte_count count = answer_of(standard_input_descriptor, POLLIN, [&] {
      return ::tee(standard_input_descriptor, copy_[1], size, 0);
    });
    if (count < 0) kind_ = input_kind::records;
    if (count <= 0) return 0;
    std::size_t copied = 0;
    if (!is_stream_ && count >= 2) {
      int left = 0;
      if (read_descriptor(copy_[0], buffer, 1) != 1 ||
          ::ioctl(copy_[0], FIONREAD, &left) != 0 || left != count - 1) {
        kind_ = input_kind::records;
        return 0;
      }
      is_stream_ = true;
      copied = 1;
    }
    while (copied < static_cast<std::size_t>(count)) {
      const byte_count part = read_descriptor(
          copy_[0], buffer + copied, static_cast<std::size_t>(count) - copied);
      if (part <= 0) {
        kind_ = input_kind::records;
        return 0;
      }
      copied += static_cast<std::size_t>(part);
    }
    return count;
  }

  byte_count look_at_socket(char* buffer, std::size_t size) {
    if (!peek_offset_read_) read_peek_offset();
    int reported = 0;
    return peek(buffer, size, reported);
  }

  // A peek moves a peek offset on by what it shows.
  byte_count peek(char* buffer, std::size_t size, int& reported) {
    const byte_count count = receive(buffer, size, MSG_PEEK, reported);
    if (count > 0 && peek_offset_ >= 0) peek_offset_ += static_cast<int>(count);
    return count;
  }

  // A message that fits the block is taken at once, whole: a peek of no
  // bytes tells its length (MSG_TRUNC). A longer one is looked at a block
  // at a time at the socket's peek offset, and taken whole, with the next
  // read past it or at the end; without a peek offset it is taken and
  // refused, for a read of part of it would lose the rest. An empty
  // message is taken too, and is no end.
  byte_count read_message(char* buffer, std::size_t capacity) {
    if (!peek_offset_read_) read_peek_offset();
    if (in_long_message()) {
      if (long_seen_ < long_length_)
        return look_at_long_message(buffer, capacity);
      if (!take_long_message()) return -1;
    }
    for (;;) {
      int reported = 0;
      const byte_count length =
          receive(buffer, 0, MSG_PEEK | MSG_TRUNC, reported);
      if (length < 0) return -1;
      if (length == 0 && messages_ended()) return 0;
      if (static_cast<std::size_t>(length) > capacity)
        return enter_long_message(buffer, capacity, length);
      // Another reader may have taken the message peeked at: the one
      // taken is what counts.
      const byte_count taken = receive(buffer, capacity, MSG_TRUNC, reported);
      if (taken < 0) return -1;
      bytes_taken_ += static_cast<std::size_t>(taken);
      if (static_cast<std::size_t>(taken) > capacity) {
        errno = EMSGSIZE;
        return -1;
      }
      if (taken > 0) return taken;
    }
  }

  [[nodiscard]] bool in_long_message() const { return long_length_ != 0; }

  byte_count enter_long_message(char* buffer, std::size_t capacity,
                                byte_count length) {
    if (!has_peek_offset_ || !move_peek_offset(0)) {
      // Refused, it is taken all the same, as a read of it would take it.
      int reported = 0;
      const byte_count taken = receive(buffer, 0, MSG_TRUNC, reported);
      if (taken < 0) return -1;
      bytes_taken_ += static_cast<std::size_t>(taken);
      errno = EMSGSIZE;
      return -1;
    }
    long_length_ = static_cast<std::size_t>(length);
    long_seen_ = 0;
    const byte_count count = look_at_long_message(buffer, capacity);
    if (count > 0) first_block_digest_ = digest(buffer, count);
    return count;
  }

  // Each look moves the peek offset on by what it shows.
  byte_count look_at_long_message(char* buffer, std::size_t capacity) {
    int reported = 0;
    const byte_count count =
        peek(buffer, std::min(capacity, long_length_ - long_seen_), reported);
    if (count > 0) long_seen_ += static_cast<std::size_t>(count);
    return count;
  }

  // The message taken must be the one looked at, by its length and its
  // first block: another reader may have taken that one first.
  bool take_long_message() {
    static std::array<char, read_block_size> first_block;
    int reported = 0;
    const byte_count taken =
        receive(first_block.data(), first_block.size(), MSG_TRUNC, reported);
    if (taken < 0) return false;
    bytes_taken_ += static_cast<std::size_t>(taken);
    peek_offset_ = 0;
    const bool same =
        static_cast<std::size_t>(taken) == long_length_ &&
        digest(first_block.data(), static_cast<byte_count>(std::min(
                                       first_block.size(), long_length_))) ==
            first_block_digest_;
    long_length_ = 0;
    if (!same) errno = EIO;
    return same;
  }

  // FNV-1a, 64 bits: enough to tell one message from another.
  static std::uint64_t digest(const char* bytes, byte_count count) {
    std::uint64_t hash = 0xcbf29ce484222325U;
    for (byte_count i = 0; i < count; ++i) {
      hash ^= static_cast<unsigned char>(bytes[i]);
      hash *= 0x100000001b3U;
    }
    return hash;
  }

  // A caller's peek offset is shared with whoever else holds the socket.
  // The program looks from the first byte not yet taken: a caller's
  // offset is set to it, and a socket with none keeps none until a long
  // message needs one.
  void read_peek_offset() {
    peek_offset_read_ = true;
    socklen_t length = sizeof callers_peek_offset_;
    has_peek_offset_ =
        ::getsockopt(standard_input_descriptor, SOL_SOCKET, SO_PEEK_OFF,
                     &callers_peek_offset_, &length) == 0;
    if (!has_peek_offset_) callers_peek_offset_ = -1;
    peek_offset_ = callers_peek_offset_;
    if (peek_offset_ > 0) (void)move_peek_offset(0);
  }

  // Sets the socket's peek offset, where it is not there already.
  bool move_peek_offset(int offset) {
    if (offset == peek_offset_) return true;
    if (::setsockopt(standard_input_descriptor, SOL_SOCKET, SO_PEEK_OFF,
                     &offset, sizeof offset) != 0)
      return false;
    peek_offset_ = offset;
    return true;
  }

  // The caller's peek offset is left where the system's own takes of all
  // that the program took would have moved it.
  void leave_peek_offset() {
    if (!peek_offset_read_) return;
    (void)move_peek_offset(moved_back(callers_peek_offset_, bytes_taken_));
  }

  // A peek at one byte is reported truncated only on a message longer than
  // that byte, never on a stream, and a peek of nothing that is no end is
  // an empty message: either shows a message socket.
  byte_count read_untold(char* buffer, std::size_t capacity) {
    if (!peek_offset_read_) read_peek_offset();
    int reported = 0;
    const byte_count count = peek(buffer, 1, reported);
    if (count < 0) return -1;
    if (peek_offset_ > 0) (void)move_peek_offset(0);
    if ((reported & MSG_TRUNC) != 0 || (count == 0 && !messages_ended())) {
      kind_ = input_kind::messages;
      return read_message(buffer, capacity);
    }
    if (count == 0) return 0;
    kind_ = input_kind::stream_socket;
    return look(buffer, capacity);
  }

  input_kind kind_ = kind_of_standard_input();
  bool peek_offset_read_ = false;
  bool has_peek_offset_ = false;
  int callers_peek_offset_ = -1;
  // Where the socket's peek offset stands, as the program's own calls
  // have moved it.
  int peek_offset_ = -1;
  std::size_t bytes_taken_ = 0;
  // The program's own pipe, into which a pipe is copied to be looked at,
  // and whether a look has shown it a stream.
  std::array<int, 2> copy_{-1, -1};
  bool is_stream_ = false;
  // The last look at a pipe or stream socket, not yet taken, and how much
  // of its end the number did not use.
  const char* looked_at_ = nullptr;
  char* take_room_ = nullptr;
  std::size_t looked_ = 0;
  std::size_t unused_ = 0;
  // The long message being looked at, while one is.
  std::size_t long_length_ = 0;
  std::size_t long_seen_ = 0;
  std::uint64_t first_block_digest_ = 0;
};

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
        reader_.takes_bytes_singly() && taken_ < bytes_taken_singly;
    const byte_count count =
        reader_.read(buffer, singly ? 1 : capacity, capacity);
    if (count < 0) {
      failure_ = last_failure(errno);
      return 0;
    }
    taken_ += static_cast<std::size_t>(count);
    return static_cast<std::size_t>(count);
  }

  // A file left past the number would lose its bytes to the next reader.
  void unread(std::size_t count) override {
    if (!reader_.give_back(count)) failure_.emplace(last_failure(errno));
  }

  // Takes what the number was read from and leaves the rest, once the
  // number has ended.
  void finish() {
    if (!reader_.take_what_was_read(failure_.has_value()))
      failure_.emplace(last_failure(errno));
  }

  [[nodiscard]] const std::optional<io_failure>& failure() const {
    return failure_;
  }

 private:
  input_reader reader_;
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
  input.finish();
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
