// Reads one temperature in degrees Fahrenheit from standard input and writes
// it in degrees Celsius to standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "number_text.h"

// The only platform-specific part: raw reads and writes of the standard
// descriptors, and giving unread bytes back to a seekable input.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

using byte_count = int;

void prepare_standard_streams() {
  // Bytes pass through untranslated: no CR LF rewriting, no Ctrl-Z as end
  // of file, so that the byte counts agree with the file offset.
  (void)_setmode(0, _O_BINARY);
  (void)_setmode(1, _O_BINARY);
}

byte_count read_descriptor(int descriptor, char* buffer, std::size_t size) {
  return _read(descriptor, buffer, static_cast<unsigned>(size));
}

byte_count write_descriptor(int descriptor, const char* text,
                            std::size_t size) {
  return _write(descriptor, text, static_cast<unsigned>(size));
}

void give_back_to_standard_input(std::size_t count) {
  // Only a disk file has an offset; seeking a pipe or console is undefined.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(0));
  if (GetFileType(handle) == FILE_TYPE_DISK)
    (void)_lseeki64(0, -static_cast<__int64>(count), SEEK_CUR);
}

}  // namespace
#else
#include <unistd.h>

namespace {

using byte_count = ssize_t;

void prepare_standard_streams() {}

byte_count read_descriptor(int descriptor, char* buffer, std::size_t size) {
  return ::read(descriptor, buffer, size);
}

byte_count write_descriptor(int descriptor, const char* text,
                            std::size_t size) {
  return ::write(descriptor, text, size);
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

// Returns 0, or the errno of the write that failed.
int write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const byte_count written =
        write_descriptor(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The one place that notices output that was lost: says so on standard
// error and gives the exit status.
int write_result(std::string_view text) {
  const int error = write_all(standard_output, text);
  if (error == 0) return 0;
  (void)std::fprintf(stderr, "%s: write error: %s\n", program_name,
                     std::strerror(error));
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
