// qv-check --plan against the walk on random BBS trees: Bbs::run makes the
// plan first and holds it to the files the walk handed to HATCH, in the
// same order, by the same form, with the same description.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "harness.h"

using namespace qvbtest;

namespace {

// Builds random BBS trees and runs the tool over forty of them. RandomTree takes every choice from
// one generator, so within a build a seed gives the same tree again, and adding or moving a draw
// changes the later ones. build() writes the area list, listings, duplicate lists, uploads records
// and files; the test then runs the tool and adds up the files handed to HATCH.
struct RandomTree {
  std::mt19937 rng;
  explicit RandomTree(unsigned seed) : rng(seed) {}
  int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  std::string description() {
    static const char* const kPieces[] = {"Tool",
                                          " ",
                                          "^1red",
                                          "a | b",
                                          "<in>",
                                          "  ",
                                          "x",
                                          "&",
                                          "%PATH%",
                                          "\x03\x35Hi",  // Ctrl-C, then "5Hi"
                                          ""};
    std::string d;
    // Zero to five pieces, so the text may be empty; the 11 must stay equal to the number of
    // entries in kPieces.
    for (int n = below(6); n > 0; --n) d += kPieces[below(11)];
    if (chance(15)) d = std::string(static_cast<std::size_t>(40 + below(21)), 'D');
    // Five pieces of at most six characters make 30 and a run of D ends at 60, so the cut matters
    // only if those limits grow.
    return d.substr(0, 60);
  }

  void build(Bbs& bbs) {
    static const char* const kNames[] = {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX"};
    static const char* const kExts[] = {"ZIP", "TXT", "", "ARJ"};
    if (chance(30)) {
      // A Tick configuration path long enough for the long form and beyond.
      const std::string dir(static_cast<std::size_t>(40 + below(40)), 'T');
      bbs.tree.write("c/" + dir + "/TIC.CFG", "STOPDUP C:\\DUPES\r\n");
      // With 40 to 79 letters in dir the whole path has 51 to 90 characters.
      bbs.tickConfig = "C:\\" + dir + "\\TIC.CFG";
    }
    std::string areaList;
    std::string uploads;
    const int areas = 1 + below(4);
    for (int a = 0; a < areas; ++a) {
      const std::string area = "AREA" + std::to_string(a);
      // The uploads record keeps the upper-case name and the lookup minds case, so a lower-case
      // area has no file for HATCH.
      areaList += (chance(10) ? std::string("area") + std::to_string(a) : area) + "\r\n";
      const std::string dirA = "A" + std::to_string(a);
      const std::string dirB = "B" + std::to_string(a);
      if (!chance(10)) {
        uploads += uploadsRecord(area, "C:\\" + dirA + "\\", "C:\\" + dirB + "\\");
      }
      if (chance(10)) continue;  // no listing
      const int entries = below(10);
      std::string listing = dirHeader(entries + (chance(10) ? 2 : 0));
      std::string dup;
      for (int e = 0; e < entries; ++e) {
        const std::string base = kNames[below(6)];
        const std::string ext = kExts[below(4)];
        const std::string name = base + (ext.empty() ? "" : "." + ext);
        // ONE with ZIP is padded to eight and three characters around the dot; a longer base or
        // extension would wrap the unsigned subtraction.
        listing += dirEntry(
            base + std::string(8 - base.size(), ' ') + "." + ext + std::string(3 - ext.size(), ' '),
            description(), static_cast<std::uint16_t>(chance(15) ? 1 << below(4) : 0));
        if (chance(60)) bbs.tree.write("c/" + (chance(50) ? dirA : dirB) + "/" + name, "data");
        if (chance(25)) dup += (chance(20) ? "  " : "") + name + "   12-01-91\r\n";
      }
      if (chance(20)) dup += std::string("\x1a") + kNames[below(6)] + ".ZIP\r\n";
      bbs.listing(area, listing);
      if (chance(80)) bbs.dupList(area, dup);
    }
    bbs.areaList(areaList);
    bbs.uploads(uploads);
    // Successive HATCH calls take these exit codes in turn, and the run itself must still end with
    // 0.
    if (chance(30)) bbs.env["FAKE_HATCH_CODES"] = "0,2,0,9";
  }
};

TEST(Plan, HoldsToTheWalkOnRandomTrees) {
  std::size_t handed = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Bbs bbs;
    RandomTree(seed).build(bbs);
    RunResult r = bbs.run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    handed += bbs.hatchCalls().size();
  }
  EXPECT_GT(handed, 40u);  // the trees do hand files on
}

}  // namespace
