// readTextPieceCut sees a piece in place when it can: it must give exactly
// the pieces of readTextLine, cut at their line feed, whatever the bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/text_fields.h"
#include "platform/dos.h"
#include "scratch_dir.h"

namespace {

std::vector<std::string> byLines(const std::string& path) {
  dos::TextReader r;
  EXPECT_EQ(dos::openText(path, dos::PathKind::AsGiven, r), 0);
  std::vector<std::string> pieces;
  std::string line;
  while (dos::readTextLine(r, line)) {
    qvb::bbs::cutAtNewline(line);
    pieces.push_back(line);
  }
  dos::closeText(r);
  return pieces;
}

std::vector<std::string> byPieces(const std::string& path) {
  dos::TextReader r;
  EXPECT_EQ(dos::openText(path, dos::PathKind::AsGiven, r), 0);
  std::vector<std::string> pieces;
  std::string scratch;
  std::string_view piece;
  while (dos::readTextPieceCut(r, piece, scratch)) pieces.emplace_back(piece);
  dos::closeText(r);
  return pieces;
}

TEST(TextPieceCut, SameAsLinesCut) {
  const std::string long200(200, 'x');
  std::string blockEdge;  // lines across the 64 KiB block edge, CR LF split by it
  while (blockEdge.size() < 65536 - 30) blockEdge += "FILE.ZIP  12-01-91 a line\r\n";
  blockEdge += std::string(65535 - blockEdge.size(), 'y') + "\r\nAFTER.ZIP\r\n";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"CR LF lines", "FOO.ZIP  date\r\nBAR.ZIP\r\n\r\nlast"},
      {"LF only, blank lines", "\n\nA\n  \t B\n"},
      {"lone CR inside a line", "FO\rO.ZIP x\r\nCR\r\rLF\r\n"},
      {"NUL ends the text", std::string("AB\0CD\r\nEF\n", 11)},
      {"Ctrl-Z ends the file", "ONE\r\nTW\x1aO\r\nTHREE\r\n"},
      {"127 and more", std::string(126, 'a') + "\n" + std::string(127, 'b') + "\n" + long200 +
                           "\r\n" + std::string(126, 'c') + "\r\n"},
      {"CR LF split at 127", std::string(126, 'd') + "\r\r\nnext\n"},
      {"no final line feed", "ONLY.ZIP"},
      {"empty", ""},
      {"block edge", blockEdge},
  };
  qvbtest::ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("list.dup", c.bytes);
    EXPECT_EQ(byPieces(path), byLines(path));
  }
}

}  // namespace
