// Checks read_number bit for bit against a public corpus of decimal strings
// with their correctly rounded binary64 values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "double_bits.h"
#include "number_text.h"
#include "string_source.h"

namespace {

namespace fs = std::filesystem;

// Columns of a corpus line "F16 F32 F64 TEXT".
constexpr std::size_t binary64_column = 14;
constexpr std::size_t binary64_width = 16;
// The hex fields before it are 4, 8 and 16 digits wide with a space after each: 4 + 1 + 8 + 1 = 14
// starts the binary64 field, and 14 + 16 + 1 = 31 starts the text.
constexpr std::size_t text_column = 31;
constexpr std::uint64_t infinity_bits = 0x7FF0000000000000;

bool running_in_ci() {
  const char* ci = std::getenv("CI");
  // The null test comes first because a std::string must not be built from a null pointer. Only
  // the exact value "true" counts, not "1".
  return ci != nullptr && std::string(ci) == "true";
}

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> files;
  std::error_code error;
  // With the error code passed, a directory that cannot be opened gives an empty list instead of
  // an exception; check_corpus decides what that means.
  for (const auto& entry : fs::directory_iterator(CORPUS_DIR, error))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  return files;
}

// Returns a description of the mismatch, or an empty string.
std::string check_line(const std::string& line, std::size_t read_size) {
  // A line of 31 characters or fewer has no text, and the substr calls below would throw on one
  // that is too short.
  if (line.size() <= text_column) return "malformed line";
  const std::uint64_t expected_bits =
      std::stoull(line.substr(binary64_column, binary64_width), nullptr, 16);
  const std::string text = line.substr(text_column);
  string_source input(text, read_size);
  const number_read result = read_number(input);

  // The corpus marks overflow with infinity, while read_number gives the largest finite double and
  // read_failed, so the expectation is translated.
  const bool out_of_range = expected_bits == infinity_bits;
  const read_outcome expected_outcome =
      out_of_range ? read_outcome::read_failed : read_outcome::read_ok;
  const std::uint64_t expected_value_bits =
      out_of_range ? bits_of(std::numeric_limits<double>::max())
                   : expected_bits;
  if (result.outcome != expected_outcome) return "wrong outcome";
  if (bits_of(result.value) != expected_value_bits) return "wrong value";
  if (!input.rest().empty()) return "text not all read";
  return {};
}

void check_corpus(std::size_t read_size) {
  const std::vector<fs::path> files = corpus_files();
  if (files.empty()) {
    const std::string why =
        std::string("no corpus at ") + CORPUS_DIR + " (it lies beside a clone)";
    // FAIL and GTEST_SKIP both return from this function, so the checks below never see an empty
    // list.
    if (running_in_ci()) FAIL() << why << "; CI must run this test";
    GTEST_SKIP() << why;
  }
  std::size_t lines = 0;
  std::size_t failures = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      ++lines;
      const std::string problem = check_line(line, read_size);
      if (problem.empty()) continue;
      // Only the first 20 mismatches are printed, but all are counted.
      if (++failures <= 20)
        ADD_FAILURE() << file.filename() << ": " << problem << ": " << line;
    }
  }
  EXPECT_EQ(failures, 0U) << "of " << lines << " lines";
  EXPECT_GT(lines, 20000U) << "the corpus looks truncated";
}

TEST(corpus, every_line_reads_to_its_correctly_rounded_value) {
  check_corpus(std::numeric_limits<std::size_t>::max());
}

// Reads of at most 5 bytes make longer texts straddle several reads.
TEST(corpus, reads_the_same_in_small_blocks) { check_corpus(5); }

}  // namespace
