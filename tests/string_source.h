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
      std::size_t read_size = std::numeric_limits<std::size_t>::max())
      : text_(std::move(text)), read_size_(read_size) {}
  string_source(std::string text, std::vector<std::size_t> read_sizes)
      : text_(std::move(text)), read_sizes_(std::move(read_sizes)) {}

  std::size_t read_into(char* buffer, std::size_t capacity) override {
    misused_ |= gave_back_;
    largest_request_ = std::max(largest_request_, capacity);
    std::size_t read_size = read_size_;
    if (reads_ < read_sizes_.size()) read_size = read_sizes_[reads_];
    ++reads_;
    last_read_ = std::min({capacity, read_size, text_.size() - position_});
    std::memcpy(buffer, text_.data() + position_, last_read_);
    position_ += last_read_;
    return last_read_;
  }

  void unread(std::size_t count) override {
    misused_ |= gave_back_ || count > last_read_;
    gave_back_ = true;
    position_ -= std::min(count, position_);
  }

  // What a later reader of the input would get.
  [[nodiscard]] std::string_view rest() const {
    return std::string_view(text_).substr(position_);
  }
  [[nodiscard]] bool misused() const { return misused_; }
  // The most bytes the reader asked for at once.
  [[nodiscard]] std::size_t largest_request() const { return largest_request_; }

 private:
  std::string text_;
  std::size_t read_size_ = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> read_sizes_;
  std::size_t reads_ = 0;
  std::size_t position_ = 0;
  std::size_t last_read_ = 0;
  std::size_t largest_request_ = 0;
  bool gave_back_ = false;
  bool misused_ = false;
};

#endif
