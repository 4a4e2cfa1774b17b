// Holds the program's sizes of reading, and the texts that tell users of
// them, to the table of promised sizes.
#include "promised_sizes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "number_text.h"

namespace {

// The unqualified names come from number_text.h, the qualified ones from the table. EXPECT_EQ lets
// the test run on after a mismatch, so one run reports each constant that differs.
TEST(promised_sizes, are_the_program_s) {
  EXPECT_EQ(bytes_taken_singly, promised::bytes_taken_singly)
      << "bytes_taken_singly differs in number_text.h and promised_sizes.h";
  EXPECT_EQ(read_block_size, promised::read_block_size)
      << "read_block_size differs in number_text.h and promised_sizes.h";
  EXPECT_EQ(widest_step, promised::widest_step)
      << "widest_step differs in number_text.h and promised_sizes.h";
  EXPECT_EQ(conversion_exponent_limit, promised::conversion_exponent_limit)
      << "conversion_exponent_limit differs in number_text.h and "
         "promised_sizes.h";
}

// A text with its line ends made spaces, as a reader sees a paragraph.
std::string paragraphs_of(const std::string& path) {
  std::ifstream file(path);
  // The empty braces make the end-of-stream iterator. A file that did not open gives an empty
  // string here rather than an error, which the caller has to check for.
  std::string text{std::istreambuf_iterator<char>(file), {}};
  // A phrase wrapped as "one at\na time" is then found as "one at a time". One newline becomes one
  // space, so an indented continuation line would still break a match.
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

struct claim {
  std::string file;  // under the project's root
  std::string words;
};

TEST(promised_sizes, are_those_the_texts_give) {
  const std::string singly = std::to_string(promised::bytes_taken_singly);
  // 131,072 / 1024 gives "128 KiB". The division drops any remainder, so the wording is exact only
  // for whole multiples of 1024.
  const std::string block =
      std::to_string(promised::read_block_size / 1024) + " KiB";
  const std::string step = std::to_string(promised::widest_step);
  const std::vector<claim> claims = {
      {"man/2024-7-13-1.1.in",
       "A seekable file is read in blocks of up to " + block},
      {"man/2024-7-13-1.1.in",
       "first " + singly + " bytes are read one at a time"},
      {"man/2024-7-13-1.1.in", "Past those " + singly +
                                   " bytes the input is read in blocks of "
                                   "up to " +
                                   block},
      {"man/2024-7-13-1.1.in", "a message longer than " + block},
      {"doc/performance.md", "Long input is read in " + block + " blocks"},
      {"doc/performance.md", "taken " + step + " bytes at a time"},
  };
  for (const claim& c : claims) {
    // SOURCE_DIR has to be a string literal, since it is joined to "/" at compile time.
    const std::string text = paragraphs_of(SOURCE_DIR "/" + c.file);
    // ASSERT ends the test at an unreadable file, where a missing phrase below only fails its own
    // claim and lets the rest be checked.
    ASSERT_FALSE(text.empty()) << c.file << " cannot be read";
    EXPECT_NE(text.find(c.words), std::string::npos)
        << c.file << " does not say \"" << c.words
        << "\", as promised_sizes.h promises";
  }
}

}  // namespace
