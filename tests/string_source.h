// A byte_source over a string, for driving read_number in tests.
#ifndef STRING_SOURCE_H
#define STRING_SOURCE_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "number_text.h"

// Serves its text in reads of at most `read_size` bytes, or of the sizes
// of a list, one a read, and then in reads of any size, as a pipe serves
// what was written to it; and takes back unread bytes as a seekable file
// would. It notes a reader that asks for more after giving bytes back, or
// gives back more than it was last given.
class string_source final : public byte_source {
 public:
  explicit string_source(
      std::string text,
      std::size_t read_size = std::numeric_limits<std::size_t>::max()) {
    served_.text = std::move(text);
    served_.read_size = read_size;
  }
  string_source(std::string text, std::vector<std::size_t> read_sizes) {
    served_.text = std::move(text);
    served_.read_sizes = std::move(read_sizes);
  }

  // Called for every byte where the reads are of one byte, so kept lean.
  std::size_t read_into(char* buffer, std::size_t capacity) override {
    served& s = served_;
    s.misused |= s.gave_back;
    if (capacity > s.largest_request) s.largest_request = capacity;
    std::size_t size =
        s.reads < s.read_sizes.size() ? s.read_sizes[s.reads] : s.read_size;
    ++s.reads;
    if (size > capacity) size = capacity;
    const std::size_t left = s.text.size() - s.position;
    if (size > left) size = left;
    const char* const from = s.text.data() + s.position;
    if (size <= small_read) {
      for (std::size_t i = 0; i < size; ++i) buffer[i] = from[i];
    } else {
      std::memcpy(buffer, from, size);
    }
    s.last_read = size;
    s.position += size;
    return size;
  }

  void unread(std::size_t count) override {
    served& s = served_;
    s.misused |= s.gave_back || count > s.last_read;
    s.gave_back = true;
    s.position -= std::min(count, s.position);
  }

  // What a later reader of the input would get.
  [[nodiscard]] std::string_view rest() const {
    return std::string_view(served_.text).substr(served_.position);
  }
  [[nodiscard]] bool misused() const { return served_.misused; }
  // The most bytes the reader asked for at once.
  [[nodiscard]] std::size_t largest_request() const {
    return served_.largest_request;
  }

 private:
  // Reads this short are copied byte by byte, without a call.
  static constexpr std::size_t small_read = 8;
  // The state, in a class without virtual functions: UndefinedBehavior-
  // Sanitizer checks the dynamic type at every use of a member of a class
  // with them, and reads of one byte make tens of millions of uses.
  struct served {
    std::string text;
    std::size_t read_size = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> read_sizes;
    std::size_t reads = 0;
    std::size_t position = 0;
    std::size_t last_read = 0;
    std::size_t largest_request = 0;
    bool gave_back = false;
    bool misused = false;
  };
  served served_;
};

#endif
