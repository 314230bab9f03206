// Small versions of the sizes a large BBS brings: a duplicate list without a
// line break, a long area list, a listing whose count runs past its end or
// short of its records. The full sizes, with their peak memory, are in
// bench/scale/.
#include <gtest/gtest.h>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;

namespace {

struct OneArea : Bbs {
  // Each test writes the area's listing itself.
  OneArea() { addAreas(*this, {Area{}}); }
};

}  // namespace

// Without line breaks a list arrives in pieces of 127 characters, each read
// as a line: a name at the start of a piece is listed, one inside a piece is
// not.
TEST(Scale, DuplicateListWithoutLineBreaksIsReadInPieces) {
  OneArea bbs;
  std::string list(std::size_t{4} << 20, 'x');
  list.replace(127 * 5000, 8, "NEW.ZIP ");      // starts a piece
  list.replace(127 * 9000 + 3, 8, "OLD.ZIP ");  // inside a piece
  bbs.dupList("FILES1", list);
  bbs.listing("FILES1",
              dirHeader(2) + dirEntry("NEW     .ZIP", "New") + dirEntry("OLD     .ZIP", "Old"));
  bbs.tree.write("c/FILES/NEW.ZIP", "n");
  bbs.tree.write("c/FILES/OLD.ZIP", "o");
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 2) + hatchLines("OLD.ZIP", "FILES1"));
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(bbs.hatchCalls().size(), 1u);
}

TEST(Scale, LongAreaListIsWalkedToItsEnd) {
  OneArea bbs;
  const int areas = 5000;
  std::string list;
  std::string expected = startLines();
  for (int i = 0; i < areas; ++i) {
    const std::string base = "A" + std::to_string(i);
    list += base + "\r\n";
    expected += unableLine(base);
  }
  bbs.areaList(list + "FILES1\r\n");
  bbs.listing("FILES1", dirHeader(1) + dirEntry("LAST    .ZIP", "Last"));
  bbs.tree.write("c/FILES/LAST.ZIP", "l");
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected + readingLine("FILES1", 1) + hatchLines("LAST.ZIP", "FILES1"));
  EXPECT_EQ(r.status, 0);
}

TEST(Scale, CountPastTheListingsEndStopsAtItsLastRecord) {
  OneArea bbs;
  std::string records;
  for (int i = 0; i < 10; ++i) records += dirEntry("FLAGGED .ZIP", "", 1);
  bbs.listing("FILES1", dirHeader(32767) + records + std::string(100, 'z'));
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 32767) +
                       "FILES1.DIR:  Listing ends after 10 of 32767 file(s)\n");
  EXPECT_EQ(r.status, 0);
}

// The largest count a listing can hold: exactly that many entries are
// walked, and a file behind them is never looked at.
TEST(Scale, RecordsBeyondTheCountAreNeverRead) {
  OneArea bbs;
  const int count = 32767;
  std::string listing = dirHeader(count);
  listing.reserve(std::size_t{146} * (count + 600));
  for (int i = 1; i <= count + 500; ++i) {
    const bool candidate = i == 1 || i == count || i == count + 1;
    listing += candidate ? dirEntry("F" + std::to_string(i) + "  .ZIP", "Entry")
                         : dirEntry("FLAGGED .ZIP", "", 4);
  }
  bbs.listing("FILES1", listing);
  for (int i : {1, count, count + 1}) bbs.tree.write("c/FILES/F" + std::to_string(i) + ".ZIP", "f");
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", count) + hatchLines("F1.ZIP", "FILES1") +
                       hatchLines("F32767.ZIP", "FILES1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchCalls().size(), 2u);
}
