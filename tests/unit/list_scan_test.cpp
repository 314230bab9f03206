// A long duplicate list read in parts side by side marks the names that one
// reader reading it whole marks, and ends where that reader ends.
#include "hatch/list_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

using qvb::hatch::LinesRead;
using qvb::hatch::PartPlan;
using qvb::hatch::ShortName;
using qvb::hatch::ShortNameSet;

struct Scan {
  bool inParts = false;
  std::vector<char> hatched;
  LinesRead read;
};

// What the index keeps of a scan: the names marked, the last piece's word
// among them unless an append could still change it.
void expectSame(const Scan& got, const Scan& whole) {
  EXPECT_EQ(got.hatched, whole.hatched);
  EXPECT_EQ(got.read.error, whole.read.error);
  EXPECT_EQ(got.read.endedByCtrlZ, whole.read.endedByCtrlZ);
  EXPECT_EQ(got.read.open, whole.read.open);
  // The open piece, where it started and its word; where a read ended but
  // by a Ctrl-Z.
  if (got.read.open && whole.read.open) {
    EXPECT_EQ(got.read.lastStart, whole.read.lastStart);
    EXPECT_EQ(got.read.hasOpenWord, whole.read.hasOpenWord);
    if (got.read.hasOpenWord && whole.read.hasOpenWord) {
      EXPECT_TRUE(got.read.openWord == whole.read.openWord);
    }
  }
  if (!got.read.endedByCtrlZ && !whole.read.endedByCtrlZ) {
    EXPECT_EQ(got.read.end, whole.read.end);
  }
}

// The list read from `from` (a line's start) whole, or in parts; a reader
// that the parts leave where it stands then reads it whole as before.
Scan scanFile(const std::string& path, const ShortNameSet& names, std::int64_t from,
              const PartPlan* plan) {
  dos::TextReader reader;
  EXPECT_EQ(dos::openText(path, dos::PathKind::AsGiven, reader), 0);
  if (from != 0) {
    EXPECT_TRUE(dos::seekText(reader, from));
  }
  Scan scan;
  scan.hatched.assign(names.size(), 0);
  if (plan != nullptr) {
    scan.inParts = scanLinesInParts(names, reader, scan.hatched.data(), scan.read, *plan);
  }
  if (!scan.inParts) {
    EXPECT_EQ(scan.hatched, std::vector<char>(names.size(), 0)) << "nothing marked";
    scan.read = scanLines(names, reader, scan.hatched.data());
  } else {
    Scan after;
    after.hatched.assign(names.size(), 0);
    after.read = scanLines(names, reader, after.hatched.data());
    SCOPED_TRACE("read whole after the parts");
    expectSame(after, scan);
  }
  dos::closeText(reader);
  return scan;
}

std::string randomList(std::mt19937& rng, std::size_t size, const std::vector<std::string>& words) {
  std::string list;
  while (list.size() < size) {
    const auto pick = rng() % 100;
    if (pick < 70) {
      list += words[rng() % words.size()] + "  12-01-91  Hatched into FILEECHO";
    } else if (pick < 78) {
      list += std::string(rng() % 3, ' ') + "\t" + words[rng() % words.size()];
    } else if (pick < 86) {
      // Pieces of 127 characters: a name after the first begins a line.
      list += std::string(127 * (1 + rng() % 3), 'x') + words[rng() % words.size()] + " d";
    } else if (pick < 90) {
      list += std::string(1 + rng() % 300, 'y');
    } else if (pick < 94) {
      list += words[rng() % words.size()] + (rng() % 2 ? "\r" : "\r\r");  // lone carriage returns
    } else if (pick < 97) {
      list += std::string("\0", 1) + words[rng() % words.size()];  // NUL ends the text
    }                                                              // else an empty line
    list += rng() % 3 ? "\r\n" : "\n";
  }
  return list;
}

TEST(ListInParts, SameAsReadWhole) {
  std::mt19937 rng(11);
  std::vector<std::string> words;
  ShortNameSet names;
  for (int i = 0; i < 60; ++i) {
    const std::string w = "F" + std::to_string(1000 + i * 37) + (i % 2 ? ".ZIP" : ".TXT");
    words.push_back(w);
    ShortName key;
    if (i % 6 != 0 && qvb::hatch::makeShortName(w, key)) names.insert(key);  // some not asked
  }
  for (const char* w : {"NOT.THERE", "F1000.ZIPX", "ABCDEFGHIJKL."}) {
    ShortName key;
    ASSERT_TRUE(qvb::hatch::makeShortName(w, key));
    names.insert(key);
  }
  const std::string body = randomList(rng, 6000, words);
  const std::string longLine(9000, 'z');
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"lines of every kind", body},
      {"no line feed at the end", body + words[1]},
      {"a last piece of 127 characters", body + std::string(127, 'q')},
      {"a line longer than many shares", body.substr(0, 3000) + longLine + "\n" + body},
      {"one line only", longLine + words[1] + "\r\n" + words[3]},
      {"Ctrl-Z near the start", words[1] + "\r\n\x1a" + body},
      {"Ctrl-Z in the middle", body + "\x1a" + body},
      {"Ctrl-Z just after a line feed", body + "\n\x1a" + words[1] + "\n" + body},
      {"Ctrl-Z at the end", body + "\x1a"},
      {"line feeds only", std::string(5000, '\n')},
      {"carriage returns and line feeds", std::string(3000, '\r') + "\r\n" + body},
      {"many blocks to a part", randomList(rng, 600000, words)},
  };
  const PartPlan plans[] = {{1, 2}, {7, 5}, {64, 8}, {500, 3}, {1, 37}, {40000, 8}};
  qvbtest::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("AREA.DUP", c.bytes);
    // From the start, and from a line's start further on, as the rest of a
    // list that was appended to is read.
    const std::size_t lf = c.bytes.find('\n', c.bytes.size() / 3);
    for (std::int64_t from :
         {std::int64_t{0},
          lf == std::string::npos ? std::int64_t{0} : static_cast<std::int64_t>(lf + 1)}) {
      const Scan whole = scanFile(path, names, from, nullptr);
      int inParts = 0;
      for (const PartPlan& plan : plans) {
        SCOPED_TRACE("from " + std::to_string(from) + ", parts of " + std::to_string(plan.partMin) +
                     " bytes, at most " + std::to_string(plan.partsMax));
        const Scan parts = scanFile(path, names, from, &plan);
        inParts += parts.inParts ? 1 : 0;
        expectSame(parts, whole);
      }
      if (from == 0) {
        EXPECT_GT(inParts, 0) << "read in parts at least once";
      }
    }
  }
}

// A list too short for two parts, or a host that can run one at a time, is
// read whole; so is a reader that has read into its buffer.
TEST(ListInParts, ReadWholeWhenPartsGainNothing) {
  qvbtest::ScratchDir dir;
  ShortNameSet names;
  ShortName key;
  ASSERT_TRUE(qvb::hatch::makeShortName("FOO.ZIP", key));
  names.insert(key);
  const std::string path = dir.write("AREA.DUP", "FOO.ZIP\r\nBAR.ZIP\r\n");
  const auto inParts = [&](const PartPlan& plan, bool readFirst) {
    dos::TextReader reader;
    EXPECT_EQ(dos::openText(path, dos::PathKind::AsGiven, reader), 0);
    std::string line;
    if (readFirst) {
      EXPECT_TRUE(dos::readTextLine(reader, line));
    }
    std::vector<char> hatched(names.size(), 0);
    LinesRead read;
    const bool used = scanLinesInParts(names, reader, hatched.data(), read, plan);
    dos::closeText(reader);
    return used;
  };
  EXPECT_TRUE(inParts({1, 2}, false));
  EXPECT_FALSE(inParts({10, 2}, false)) << "shorter than two parts";
  EXPECT_FALSE(inParts({1, 1}, false)) << "one at a time";
  EXPECT_FALSE(inParts({1, 2}, true)) << "the reader's buffer holds the list";
}

}  // namespace
