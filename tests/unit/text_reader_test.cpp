// DOS text mode over a binary file: what each read of a line gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "scratch_dir.h"

namespace {

using qvbtest::ScratchDir;

// Writes the bytes as they are to a file and reads it back until readTextLine gives false. The
// pieces keep their line feeds, so a test can tell a line that ended from one that was split or
// cut short.
std::vector<std::string> readPieces(const ScratchDir& dir, std::string_view bytes) {
  const std::string path = dir.write("list.txt", bytes);
  dos::TextReader reader;
  EXPECT_EQ(dos::openText(path, dos::PathKind::AsGiven, reader), 0);
  std::vector<std::string> pieces;
  std::string line;
  while (dos::readTextLine(reader, line)) pieces.push_back(line);
  // The loop stops on any false, so this check is what tells the file's end from a failed read.
  EXPECT_EQ(reader.error, 0);
  dos::closeText(reader);
  return pieces;
}

TEST(TextReader, Pieces) {
  // A piece holds at most 127 characters, its line feed included. So 300 characters come as 127,
  // 127 and 46 plus the line feed, while a line of exactly 127 leaves its line feed for the next
  // read.
  const std::string x127(127, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> pieces;
  } cases[] = {
      {"CR LF", "AREA1\r\nAREA2\r\n", {"AREA1\n", "AREA2\n"}},
      {"CR alone is dropped, it ends no line", "A\rB\n\r", {"AB\n"}},
      {"CRs anywhere", "\r\rA\r\r\n", {"A\n"}},
      {"Ctrl-Z mid-file ends it",
       "A\r\nB\x1A"
       "C\r\nD\r\n",
       {"A\n", "B"}},
      {"Ctrl-Z first",
       "\x1A"
       "A\n",
       {}},
      {"no final line feed", "A\nB", {"A\n", "B"}},
      {"empty lines", "\n\r\n", {"\n", "\n"}},
      {"empty file", "", {}},
      {"300 characters in 127-character pieces",
       std::string(300, 'y') + "\n",
       {std::string(127, 'y'), std::string(127, 'y'), std::string(46, 'y') + "\n"}},
      {"exactly 127 characters: the line feed is a piece of its own",
       x127 + "\nB\n",
       {x127, "\n", "B\n"}},
      {"dropped CRs don't count toward 127",
       std::string(100, 'x') + std::string(50, '\r') + std::string(30, 'x') + "\n",
       {x127, "xxx\n"}},
      {"NUL ends the text of its line only", std::string("AB\0CD\nEF\n", 9), {"AB", "EF\n"}},
      {"NUL first gives an empty line", std::string("\0X\nY\n", 5), {"", "Y\n"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    EXPECT_EQ(readPieces(dir, c.bytes), c.pieces) << c.what;
  }
}

// The reader fills a large block at a time: a line and a CR LF pair split
// across two blocks must read as if nothing were there.
TEST(TextReader, LinesAcrossBlockBoundaries) {
  std::string bytes;
  std::vector<std::string> expected;
  // The padding of 0 to 89 characters shifts where lines fall against the block edges. The longest
  // line stays well under 127 characters, so each one is expected as a single piece.
  for (int i = 0; bytes.size() < 200 * 1024; ++i) {
    std::string text =
        "LINE" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 90), 'z');
    bytes += text + "\r\n";
    expected.push_back(text + "\n");
  }
  ScratchDir dir;
  EXPECT_EQ(readPieces(dir, bytes), expected);
}

TEST(TextReader, DirectoryCannotBeOpened) {
  ScratchDir dir;
  dir.makeDir("sub");
  dos::TextReader reader;
  EXPECT_EQ(dos::openText(dir.path("sub"), dos::PathKind::AsGiven, reader), EISDIR);
  EXPECT_EQ(dos::errorText(EISDIR), "Is a directory");
  // A number with no message of its own must still give a text.
  EXPECT_EQ(dos::errorText(99999), "Unknown error");
}

TEST(TextWriter, LineFeedsBecomeCrLf) {
  ScratchDir dir;
  dos::TextWriter writer;
  ASSERT_EQ(dos::createTextExclusive(dir.path("OUT.TXT"), writer), 0);
  EXPECT_EQ(dos::writeText(writer, "0\nA description"), 0);
  // Closed before the file is read back, so that nothing the writer may still hold is missing from
  // the comparison.
  EXPECT_EQ(dos::closeTextWriter(writer), 0);
  // Binary mode keeps the stream from turning CR LF back into a line feed, which would hide what
  // is tested.
  std::ifstream f(dir.path("OUT.TXT"), std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "0\r\nA description");
}

}  // namespace
