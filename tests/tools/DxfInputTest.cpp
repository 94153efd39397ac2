// The reading side of peltool dxf on its own: the number reader against
// std::from_chars, and lines handed out across the blocks of a file.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestFiles.h"
#include "tools/DxfInput.h"

namespace {

using peltool::LineSource;
using peltool::readNumber;

// Agrees with from_chars on the whole word: both refuse, or both give the
// same bits.
::testing::AssertionResult sameAsFromChars(const std::string& word) {
  double expected = 0;
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), expected);
  const bool accepted = ec == std::errc() && ptr == word.data() + word.size();
  double value = 0;
  const bool read = readNumber(word, value);
  if (read != accepted) {
    return ::testing::AssertionFailure() << "'" << word << "': readNumber says " << read;
  }
  if (read && std::bit_cast<std::uint64_t>(value) != std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionFailure()
           << "'" << word << "': " << std::hexfloat << value << " instead of " << expected;
  }
  return ::testing::AssertionSuccess();
}

TEST(DxfReadNumber, AgreesWithFromCharsOnChosenWords) {
  const char* const words[] = {"0",
                               "-0",
                               "0.0",
                               "-0.0",
                               "12.5",
                               "007",
                               "1",
                               "-1",
                               "123456.789",
                               "0.1",
                               "0.3",
                               "9007199254740992",
                               "9007199254740993",
                               "9007199254740993.0",  // 2^53 and past it
                               "1234567890123456789",
                               "12345678901234567890",
                               "0.1234567890123456789",
                               "1.00000000000000000000000001",
                               "0.0000000000000000000001",   // 22 decimals
                               "0.00000000000000000000001",  // 23
                               "1e3",
                               "1E-3",
                               "-2.5e+10",
                               ".5",
                               "5.",
                               "-.5",
                               "+1",
                               "--1",
                               "-",
                               "",
                               ".",
                               "1..2",
                               "1.2.3",
                               "1,5",
                               "0x10",
                               "inf",
                               "-inf",
                               "nan",
                               "infinity",
                               "1e400",
                               "1e-400",
                               "12a",
                               "a12",
                               " 1",
                               "1 ",
                               "4.35",
                               "1.015",
                               "2.675",
                               "-123456.7890123"};
  for (const char* w : words) EXPECT_TRUE(sameAsFromChars(w));
}

TEST(DxfReadNumber, AgreesWithFromCharsOnRandomDecimals) {
  std::mt19937_64 rng(32);
  for (int i = 0; i < 200000; ++i) {
    std::string word;
    if (rng() % 2) word += '-';
    const int whole = static_cast<int>(rng() % 12);
    const int decimals = static_cast<int>(rng() % 14);
    for (int k = 0; k <= whole; ++k) word += static_cast<char>('0' + rng() % 10);
    if (decimals > 0) {
      word += '.';
      for (int k = 0; k < decimals; ++k) word += static_cast<char>('0' + rng() % 10);
    }
    ASSERT_TRUE(sameAsFromChars(word));
  }
}

TEST(DxfLineSource, HandsOutLinesAcrossBlocksAndSeeksBack) {
  peltools::test::TempDir dir;
  std::vector<std::string> lines;
  std::string text;
  std::mt19937 rng(7);
  // Past several 1 MiB blocks, a line longer than a block among them, and
  // no line end after the last line.
  for (int i = 0; text.size() < 5'000'000; ++i) {
    std::string line =
        i == 1000 ? std::string(3'000'000, 'x') : std::string(rng() % 90, 'a' + i % 26);
    if (i % 7 == 0) line += '\r';
    lines.push_back(line);
    text += line + "\n";
  }
  lines.push_back("last");
  text += "last";
  peltools::test::WriteFile(dir.file("in.txt"), text);

  std::FILE* f = std::fopen(dir.file("in.txt").string().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  LineSource in(f);
  std::string_view line;
  std::int64_t start = 0;
  std::int64_t expectedStart = 0;
  std::size_t n = 0;
  std::int64_t startOf500 = 0;
  for (; in.next(line, start); ++n) {
    ASSERT_LT(n, lines.size());
    ASSERT_EQ(line, lines[n]) << "line " << n;
    ASSERT_EQ(start, expectedStart);
    if (n == 500) startOf500 = start;
    expectedStart += static_cast<std::int64_t>(lines[n].size()) + 1;
  }
  EXPECT_EQ(n, lines.size());
  EXPECT_FALSE(in.failed());

  ASSERT_TRUE(in.seek(startOf500));
  ASSERT_TRUE(in.next(line, start));
  EXPECT_EQ(line, lines[500]);
  EXPECT_EQ(start, startOf500);
  std::fclose(f);
}

}  // namespace
