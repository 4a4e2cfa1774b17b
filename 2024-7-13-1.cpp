// Reads one temperature in degrees Fahrenheit from standard input and writes
// it in degrees Celsius to standard output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "number_text.h"

namespace {

constexpr const char* program_name = "2024-7-13-1";

// Standard input, read without a buffer of its own so that a seekable input
// can be left positioned just after the number for whoever reads it next.
class standard_input final : public byte_source {
 public:
  std::size_t read_into(char* buffer, std::size_t capacity) override {
    const ssize_t count = ::read(STDIN_FILENO, buffer, capacity);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
  }

  void unread(std::size_t count) override {
    // Fails harmlessly on a pipe or a terminal, which cannot give bytes back.
    ::lseek(STDIN_FILENO, -static_cast<off_t>(count), SEEK_CUR);
  }
};

// Returns 0, or the errno of the write that failed.
int write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The one place that notices output that was lost: says so on standard
// error and gives the exit status.
int write_result(std::string_view text) {
  const int error = write_all(STDOUT_FILENO, text);
  if (error == 0) return 0;
  (void)std::fprintf(stderr, "%s: write error: %s\n", program_name,
                     std::strerror(error));
  return 1;
}

}  // namespace

int main() {
  standard_input input;
  const double fahrenheit = read_number(input).value;
  const double celsius = (fahrenheit - 32.0) * 5.0 / 9.0;
  const number_text text = format_number(celsius);
  return write_result(text.view());
}
