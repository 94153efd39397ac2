// The value classes of data connections and the two transfer sinks/sources.
#include <gtest/gtest.h>
#include <peltools/FTPDataTypes.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/FtpServer.h"

namespace {

using nsFTP::CDatachannelCmd;
using nsFTP::CFile;
using nsFTP::COutputStream;
using nsFTP::CRepresentation;
using nsFTP::CStructure;
using nsFTP::CTransferMode;
using nsFTP::CType;
using nsFTP::CTypeFormat;

// Checks the small value classes that describe a data connection and the two stream ends that its
// blocks pass through. Received data enters by OnBlockReceived with a buffer and a byte count;
// data to send leaves by OnBlockWanted, which fills the buffer and sets the count, where zero
// means nothing more. COutputStream gathers blocks in memory and hands them out again as lines,
// while CFile moves them to or from a file that has to be opened first.
TEST(FtpValueClasses, FactoriesAndComparisons) {
  EXPECT_EQ(static_cast<int>(CType::ASCII().AsEnum()), 0);
  EXPECT_EQ(static_cast<int>(CType::EBCDIC().AsEnum()), 1);
  EXPECT_EQ(static_cast<int>(CType::Image().AsEnum()), 2);
  EXPECT_EQ(static_cast<int>(CType::LocalByte().AsEnum()), 3);
  EXPECT_EQ(static_cast<int>(CTypeFormat::CarriageControl().AsEnum()), 2);
  EXPECT_EQ(static_cast<int>(CStructure::Page().AsEnum()), 2);
  EXPECT_EQ(static_cast<int>(CTransferMode::Compressed().AsEnum()), 2);
  EXPECT_EQ(static_cast<int>(CDatachannelCmd::APPE().AsEnum()), 5);

  CType t = CType::ASCII();
  t = CType::Image();
  EXPECT_TRUE(t == CType::Image());
  EXPECT_TRUE(t != CType::ASCII());
  EXPECT_TRUE(t == CType::T_enType::Image);
  EXPECT_TRUE(t != CType::T_enType::EBCDIC);
  EXPECT_TRUE(CStructure::File() == CStructure::T_enFileStructure::File);
  EXPECT_TRUE(CTransferMode::Block() != CTransferMode::Stream());

  // Without a second argument the format is NonPrint, so this equals the spelled-out form below.
  // Type and format both count in the comparison.
  const CRepresentation ascii(CType::ASCII());
  EXPECT_TRUE(ascii.Format() == CTypeFormat::NonPrint());
  EXPECT_TRUE(ascii == CRepresentation(CType::ASCII(), CTypeFormat::NonPrint()));
  EXPECT_TRUE(ascii != CRepresentation(CType::ASCII(), CTypeFormat::TelnetFormat()));
  EXPECT_TRUE(ascii != CRepresentation(CType::EBCDIC()));
  CRepresentation copy = ascii;
  copy = CRepresentation(CType::Image());
  EXPECT_TRUE(copy.Type() == CType::Image());
}

TEST(FtpValueClasses, DataChannelDirections) {
  const struct {
    CDatachannelCmd command;
    bool receiving;
  } cases[] = {{CDatachannelCmd::LIST(), true},  {CDatachannelCmd::NLST(), true},
               {CDatachannelCmd::RETR(), true},  {CDatachannelCmd::STOR(), false},
               {CDatachannelCmd::STOU(), false}, {CDatachannelCmd::APPE(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command.AsEnum()));
    EXPECT_EQ(c.command.IsReceiving(), c.receiving);
  }
}

// Feeds text in blocks of the given size, as a data connection would.
void Feed(COutputStream& out, const std::string& text, std::size_t block) {
  std::vector<char> buffer(block);
  for (std::size_t at = 0; at < text.size(); at += block) {
    // The last block may be short: the 7 bytes of "a\r\nb\r\nc" in blocks of 2 arrive as 2, 2, 2
    // and 1.
    const std::size_t n = std::min(block, text.size() - at);
    std::copy(text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(at + n),
              buffer.begin());
    // The buffer keeps its full size and still holds old bytes behind n. In the example above the
    // last call passes 'c' and a stale line feed with n = 1, so the sink must go by the count.
    out.OnBlockReceived(buffer, static_cast<long>(n));
  }
}

TEST(COutputStream, GetNextLine) {
  using Lines = std::vector<std::string>;
  // The text with an embedded zero needs its explicit length of 5, since a plain literal would
  // stop at the zero.
  const struct {
    std::string text;
    std::string eol;
    Lines lines;
  } cases[] = {
      {"", "\r\n", {}},
      {"a\r\nb\r\nc", "\r\n", {"a", "b"}},  // the last line has no line end
      {"x\r\n\r\n", "\r\n", {"x", ""}},
      {"one\ntwo\r\n", "\r\n", {"one\ntwo"}},  // a bare line feed is not a line end
      {"a\r", "\r\n", {}},
      {"p\nq\n", "\n", {"p", "q"}},
      {std::string("n\0l\r\n", 5), "\r\n", {std::string("n\0l", 3)}},
  };
  for (const auto& c : cases) {
    // Blocks of 1 split each "\r\n" over two calls, blocks of 2 split the pairs that start at an
    // odd offset, and 2048 delivers each text whole.
    for (std::size_t block : {1u, 2u, 2048u}) {
      SCOPED_TRACE(c.text + " in blocks of " + std::to_string(block));
      COutputStream out(c.eol);
      Feed(out, c.text, block);
      // The buffer holds the whole text, including a last piece without a line end that
      // GetNextLine will not return.
      EXPECT_EQ(out.GetBuffer(), c.text);
      Lines got;
      std::string line = "untouched";
      while (out.GetNextLine(line)) got.push_back(line);
      EXPECT_EQ(got, c.lines);
      // The call that ends the loop returns false and must leave its argument alone, so the last
      // good line, or the start value, is still there.
      EXPECT_EQ(line, c.lines.empty() ? "untouched" : c.lines.back());
    }
  }
}

TEST(COutputStream, SendsNothing) {
  COutputStream out;
  std::vector<char> buffer(16);
  // A start value other than zero shows that the call really writes the count.
  std::size_t count = 99;
  out.OnBlockWanted(buffer, count);
  EXPECT_EQ(count, 0u);
}

class CFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
  peltools::test::TempDir dir_{"peltools-cfile"};
};

TEST_F(CFileTest, WritesReadsSeeks) {
  CFile file;
  EXPECT_FALSE(file.IsOpen());
  ASSERT_TRUE(file.Open(Path("f.bin"), "wb"));
  // The block is longer than the first count on purpose: with 3 only "abc" is written, and a count
  // of 0 adds nothing.
  const std::vector<char> block = {'a', 'b', 'c', 'd'};
  file.OnBlockReceived(block, 3);
  file.OnBlockReceived(block, 0);
  EXPECT_EQ(file.Tell(), 3);
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.HasWriteError());

  // Appending four bytes to "abc" gives "abcabcd", the 7 bytes that the reads below rely on.
  ASSERT_TRUE(file.Open(Path("f.bin"), "ab"));
  file.OnBlockReceived(block, 4);
  ASSERT_TRUE(file.Close());

  ASSERT_TRUE(file.Open(Path("f.bin"), "rb"));
  ASSERT_TRUE(file.Seek(0, CFile::T_enOrigin::End));
  EXPECT_EQ(file.Tell(), 7);
  ASSERT_TRUE(file.Seek(2, CFile::T_enOrigin::Begin));
  std::vector<char> buffer(4);
  std::size_t count = 0;
  file.OnBlockWanted(buffer, count);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "cabc");
  // One byte is left, so only buffer[0] is new; the rest is left from the read before.
  file.OnBlockWanted(buffer, count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(buffer[0], 'd');
  file.OnBlockWanted(buffer, count);
  EXPECT_EQ(count, 0u) << "the end of the file ends an upload";
}

TEST_F(CFileTest, WithoutAStreamNothingHappens) {
  CFile file;
  // Opening for writing creates no missing folders, so this fails and leaves the object without a
  // stream for the calls below.
  EXPECT_FALSE(file.Open(Path("no/such/folder/f"), "wb"));
  EXPECT_FALSE(file.IsOpen());
  std::vector<char> buffer(8, 'x');
  std::size_t count = 5;
  file.OnBlockWanted(buffer, count);
  EXPECT_EQ(count, 0u);
  file.OnBlockReceived(buffer, 8);
  EXPECT_EQ(file.Tell(), -1);
  EXPECT_FALSE(file.Seek(0, CFile::T_enOrigin::Begin));
  // Closing with nothing open counts as success.
  EXPECT_TRUE(file.Close());
}

TEST_F(CFileTest, FullDiscIsNoticed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  CFile file;
  ASSERT_TRUE(file.Open("/dev/full", "wb"));
  const std::vector<char> block(64 * 1024, 'z');
  // Writes to /dev/full fail for lack of space, but buffered output may not notice before it is
  // flushed. Half a megabyte goes out to get past usual buffer sizes.
  for (int i = 0; i < 8; ++i) file.OnBlockReceived(block, static_cast<long>(block.size()));
  const bool closed = file.Close();
  // The failure may surface in a write or only in Close, so a caller has to look at both.
  EXPECT_TRUE(file.HasWriteError() || !closed);
}

}  // namespace
