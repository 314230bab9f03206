// The presence check: each candidate's area is looked up in UPLOADS.DAT and
// its file must be on disk in one of the area's two directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

// Runs the tool over small hand-made BBS trees and compares its output, errors, exit status and
// calls to HATCH with what each tree should give. The table varies one candidate's uploads records
// and files on disk, and the later tests cover a missing UPLOADS.DAT, the arguments and input
// HATCH receives, and the order of files over two areas. A tree has to be complete before
// bbs.run(), and the HATCH calls are read after it.
TEST(Presence, Table) {
  const std::string ab = uploadsRecord("FILES1", "C:\\A\\", "C:\\B\\");
  std::string manyOthers;  // more records than one read takes
  for (int i = 0; i < 300; ++i) manyOthers += uploadsRecord("AREA" + std::to_string(i), "", "");
  // The uploads records are given apart from the area's name, so a row can make the two differ, as
  // the "files1" row does against FILES1.
  struct Case {
    const char* what;
    std::string uploads;
    std::vector<std::string> files;  // below the tree's root; "dir:" makes a directory
    bool found;
    std::string area = "FILES1";
    // The name as the listing stores it: eight characters, a dot and three more, filled with
    // spaces.
    std::string padded = "NEWTOOL .ZIP";
  } cases[] = {
      {"in dirB only", ab, {"c/B/NEWTOOL.ZIP"}, true},
      {"in dirA only", ab, {"c/A/NEWTOOL.ZIP"}, true},
      {"in both", ab, {"c/A/NEWTOOL.ZIP", "c/B/NEWTOOL.ZIP"}, true},
      {"in dirB, dirA not there",
       uploadsRecord("FILES1", "C:\\NOWHERE\\", "C:\\B\\"),
       {"c/B/NEWTOOL.ZIP"},
       true},
      {"in dirA, dirB on an unmapped drive",
       uploadsRecord("FILES1", "C:\\A\\", "Q:\\B\\"),
       {"c/A/NEWTOOL.ZIP"},
       true},
      {"in neither", ab, {"c/NEWTOOL.ZIP", "c/B/OTHER.ZIP"}, false},
      {"a directory of that name counts", ab, {"dir:c/B/NEWTOOL.ZIP"}, true},
      {"stored in lower case", ab, {"c/b/newtool.zip"}, true},
      {"a name without extension", ab, {"c/A/README"}, true, "FILES1", "README  .   "},
      {"the area's name differs in case", ab, {"c/B/NEWTOOL.ZIP"}, false, "files1"},
      {"a base name longer than any listing name",
       uploadsRecord("LONGAREANAME", "C:\\A\\", "C:\\B\\"),
       {"c/B/NEWTOOL.ZIP"},
       false,
       "LONGAREANAME1"},
      {"only the first record of a name",
       uploadsRecord("FILES1", "C:\\EMPTY\\", "C:\\EMPTY\\") + ab,
       {"c/B/NEWTOOL.ZIP"},
       false},
      {"other areas' records first",
       uploadsRecord("FILES2", "C:\\X\\", "C:\\X\\") + uploadsRecord("FILES", "", "") + ab,
       {"c/B/NEWTOOL.ZIP"},
       true},
      {"after many other areas' records", manyOthers + ab, {"c/B/NEWTOOL.ZIP"}, true},
      {"an empty UPLOADS.DAT", "", {"c/B/NEWTOOL.ZIP"}, false},
      {"an empty dirB is the current directory",
       uploadsRecord("FILES1", "C:\\A\\", ""),
       {"run/NEWTOOL.ZIP"},
       true},
      {"an empty dirB and no file here",
       uploadsRecord("FILES1", "C:\\A\\", ""),
       {"c/B/NEWTOOL.ZIP"},
       false},
      {"colour codes in the listing name and dirs",
       uploadsRecord("^1FILES1", "C:\\A\\",
                     "\x03"
                     "4C:\\^2B\\"),
       {"c/B/NEWTOOL.ZIP"},
       true},
      {"a partial last record is not compared",
       uploadsRecord("FILES2", "C:\\X\\", "C:\\X\\") + ab.substr(0, 236),
       {"c/A/NEWTOOL.ZIP"},
       false},
  };
  for (const Case& c : cases) {
    // A new tree for each row, so that no file or record of an earlier row can satisfy a later
    // one.
    Bbs bbs;
    bbs.areaList(c.area + "\r\n");
    bbs.listing(c.area, dirHeader(1) + dirEntry(c.padded, "A new tool"));
    bbs.uploads(c.uploads);
    for (const std::string& f : c.files) {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test.
      if (f.rfind("dir:", 0) == 0) {
        bbs.tree.makeDir(f.substr(4));
      } else {
        bbs.tree.write(f, "data");
      }
    }
    RunResult r = bbs.run();
    // The announced name loses its padding but keeps the dot, so the file README on disk is
    // reported as "README.".
    const std::string name = c.padded == "README  .   " ? "README." : "NEWTOOL.ZIP";
    // A candidate that isn't found leaves no trace: no line after the area's reading line, no
    // error text, and status 0.
    EXPECT_EQ(r.out,
              startLines() + readingLine(c.area, 1) + (c.found ? hatchLines(name, c.area) : ""))
        << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(bbs.hatchCalls().size(), c.found ? 1u : 0u) << c.what;
  }
}

// UPLOADS.DAT is opened at the first candidate only: a run without one
// never needs it.
TEST(Presence, MissingUploadsDat) {
  struct Case {
    const char* what;
    std::uint16_t flags;
    bool listed;
  } cases[] = {{"a candidate", 0, false}, {"flagged only", 4, false}, {"hatched only", 0, true}};
  for (const Case& c : cases) {
    Bbs bbs;
    fs::remove(bbs.tree.path("c/BBS/DATA/UPLOADS.DAT"));
    bbs.areaList("FILES1\r\nFILES2\r\n");
    // Two candidates of one name show that the run stops at the first: going on to the second
    // would be seen as a second error message.
    bbs.listing("FILES1", dirHeader(2) + dirEntry("NEWTOOL .ZIP", "A new tool", c.flags) +
                              dirEntry("NEWTOOL .ZIP", "Again", c.flags));
    // An empty listing is enough here, as its reading line alone tells whether the walk got past
    // FILES1.
    bbs.listing("FILES2", dirHeader(0));
    if (c.listed) bbs.dupList("FILES1", "NEWTOOL.ZIP\r\n");
    RunResult r = bbs.run();
    // Only the first row has a candidate; flags of 4 rule out the second and the duplicate list
    // the third.
    const bool candidate = c.flags == 0 && !c.listed;
    // UPLOADS.DAT fails to open before anything is printed about the file, so the output ends with
    // the reading line of FILES1.
    EXPECT_EQ(r.out,
              startLines() + readingLine("FILES1", 2) + (candidate ? "" : readingLine("FILES2", 0)))
        << c.what;
    EXPECT_EQ(r.err, candidate ? "UPLOADS.DAT: No such file or directory\n" : "") << c.what;
    EXPECT_EQ(r.status, candidate ? 1 : 0) << c.what;
  }
}

// The driver hands the plain description, clipped to 61 characters, and the
// area's name on to HATCH with the file. LONGER.TXT with its 61 characters
// measures 130, so its description goes by the answer file.
TEST(Presence, DescriptionAndAreaOfTheAnnouncedFile) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  // 72 characters, of which the clip to 61 keeps the sixty d's and the X.
  const std::string longText = std::string(60, 'd') + "XYZ and more";
  // The literal is split after \x03 because a hex escape takes in all hex digits that follow, and
  // "2c" would become part of it.
  bbs.listing("FILES1", dirHeader(2) +
                            dirEntry("NEWTOOL .ZIP",
                                     "^1Colour \x03"
                                     "2codes") +
                            dirRecordRaw(bbsText("LONGER  .TXT", 12), bbsText(longText, 100)));
  bbs.uploads(uploadsRecord("FILES1", "C:\\A\\", "C:\\B\\"));
  bbs.tree.write("c/A/NEWTOOL.ZIP", "data");
  bbs.tree.write("c/A/LONGER.TXT", "data");
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 2) + hatchLines("NEWTOOL.ZIP", "FILES1") +
                       hatchLines("LONGER.TXT", "FILES1") +
                       "LONGER.TXT:  Command line exceeding 128 characters.\n" +
                       "LONGER.TXT:  (Using alternative execution procedure)\n");
  EXPECT_EQ(r.status, 0);
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 2u);
  // Both colour codes are gone, and the description stays one argument in spite of its space.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/CTIC.CFG", "/AFILES1", "/FNEWTOOL.ZIP",
                                                     "/ON", "/DColour codes"}));
  // In the answer-file form there is no /D argument; the description comes through the input
  // instead.
  EXPECT_EQ(calls[1].args,
            (std::vector<std::string>{"/CTIC.CFG", "/AFILES1", "/FLONGER.TXT", "/ON"}));
  // The input is a line with 0, then the description without a line end; the Y and Z are already
  // clipped.
  EXPECT_EQ(calls[1].input, "0\r\n" + std::string(60, 'd') + "X");
}

// Only the files that pass every test are announced, each with its lines,
// in listing order, and the walk goes on with the next area.
TEST(Presence, AnnouncesEachFileThatPasses) {
  Bbs bbs;
  bbs.areaList("FILES1\r\nFILES2\r\n");
  // Two of the four entries must drop out, each for a different reason: GONE.ZIP has no file on
  // disk, and OLD.ZIP is in the duplicate list.
  bbs.listing("FILES1", dirHeader(4) + dirEntry("ONE     .ZIP", "One") +
                            dirEntry("GONE    .ZIP", "Not on disk") +
                            dirEntry("OLD     .ZIP", "Hatched") + dirEntry("TWO     .ZIP", "Two"));
  bbs.listing("FILES2", dirHeader(1) + dirEntry("THREE   .ZIP", "Three"));
  bbs.dupList("FILES1", "OLD.ZIP\r\n");
  // FILES2 has two different directories and THREE.ZIP lies in the second, so the lookup has to
  // use each area's own record and both its paths.
  bbs.uploads(uploadsRecord("FILES1", "C:\\F1\\", "C:\\F1\\") +
              uploadsRecord("FILES2", "C:\\F2\\", "C:\\F2UP\\"));
  // OLD.ZIP is put on disk too, so that only the duplicate list can keep it from HATCH.
  for (const char* f : {"c/F1/ONE.ZIP", "c/F1/OLD.ZIP", "c/F1/TWO.ZIP", "c/F2UP/THREE.ZIP"}) {
    bbs.tree.write(f, "data");
  }
  RunResult r = bbs.run();
  // The 4 is the count from the listing's header, not the number of files that pass. Both FILES1
  // files are announced before FILES2 is read, so handing over happens during the walk of each
  // area.
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 4) + hatchLines("ONE.ZIP", "FILES1") +
                       hatchLines("TWO.ZIP", "FILES1") + readingLine("FILES2", 1) +
                       hatchLines("THREE.ZIP", "FILES2"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
