// readTextPieceCut sees a piece in place when it can: it must give exactly
// the pieces of readTextLine, cut at their line feed, whatever the bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bbs/text_fields.h"
#include "platform/dos.h"
#include "platform/text_lines.h"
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

// The lines seen many at once, then a piece as readTextPieceCut sees it,
// with where each piece starts and whether the last one is open.
std::vector<std::string> byPlainLines(const std::string& path, std::vector<std::int64_t>& starts,
                                      bool& lastOpen) {
  dos::TextReader r;
  EXPECT_EQ(dos::openText(path, dos::PathKind::AsGiven, r), 0);
  std::vector<std::string> pieces;
  std::string scratch;
  std::string_view piece;
  for (;;) {
    dos::forPlainLines(r, [&](std::string_view p) {
      starts.push_back(dos::textOffset(r) - (r.buffer.data() + r.pos - p.data()));
      pieces.emplace_back(p);
    });
    starts.push_back(dos::textOffset(r));
    if (!dos::readTextPieceCut(r, piece, scratch)) break;
    pieces.emplace_back(piece);
  }
  starts.pop_back();
  lastOpen = r.pieceOpen;
  dos::closeText(r);
  return pieces;
}

std::vector<std::int64_t> pieceStarts(const std::string& path, bool& lastOpen) {
  dos::TextReader r;
  EXPECT_EQ(dos::openText(path, dos::PathKind::AsGiven, r), 0);
  std::vector<std::int64_t> starts;
  std::string scratch;
  std::string_view piece;
  for (std::int64_t at = dos::textOffset(r); dos::readTextPieceCut(r, piece, scratch);
       at = dos::textOffset(r)) {
    starts.push_back(at);
  }
  lastOpen = r.pieceOpen;
  dos::closeText(r);
  return starts;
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
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& c : cases) all.emplace_back(c.what, c.bytes);
  // Lines of every length about the 64 bytes seen at once and the 127 of a
  // piece, and random bytes with every special one among them.
  std::string lengths;
  for (int n = 0; lengths.size() < 70000; n = (n + 7) % 140) {
    lengths += std::string(static_cast<std::size_t>(n), 'w') + (n % 3 ? "\r\n" : "\n");
  }
  all.emplace_back("lines of every length", lengths);
  std::mt19937 rng(5);
  const char alphabet[] = {'a', 'b', ' ', '\t', '\r', '\n', '\0', '\x1a'};
  for (int i = 0; i < 40; ++i) {
    std::string bytes(rng() % 70000, '\0');
    for (char& b : bytes) {
      const auto pick = static_cast<unsigned>(rng() % 100);
      b = pick < 85 ? alphabet[pick % 2] : alphabet[2 + pick % (i % 2 ? 5 : 6)];
    }
    all.emplace_back("random " + std::to_string(i), bytes);
  }
  qvbtest::ScratchDir dir;
  for (const auto& c : all) {
    SCOPED_TRACE(c.first);
    const std::string path = dir.write("list.dup", c.second);
    const std::vector<std::string> lines = byLines(path);
    EXPECT_EQ(byPieces(path), lines);
    std::vector<std::int64_t> starts;
    bool open = false;
    bool plainOpen = false;
    EXPECT_EQ(byPlainLines(path, starts, plainOpen), lines);
    EXPECT_EQ(starts, pieceStarts(path, open));
    EXPECT_EQ(plainOpen, open);
  }
}

}  // namespace
