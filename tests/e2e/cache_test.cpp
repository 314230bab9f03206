// What the walk keeps between entries (each area's duplicate list, the
// records of UPLOADS.DAT, the directories read for the case-insensitive
// lookup) must give the results of reading every file again: HATCH may add
// to a duplicate list, move a file away or change UPLOADS.DAT between two
// entries. Every case runs on a tree just written and on one whose files
// are an hour old, whose identities the walk can trust until they change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "run_lines.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

// Sets every file and directory below the root an hour back, and waits
// until that setting, itself a status change, is older than a timestamp
// tick: only then are the files as settled as a BBS's. Returns the time.
std::time_t ageTree(const TempTree& tree) {
  const struct timespec when = {std::time(nullptr) - 3600, 0};
  const struct timespec times[2] = {when, when};
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(tree.root)) paths.push_back(e.path());
  paths.push_back(tree.root);
  for (const std::string& p : paths) ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  return when.tv_sec;
}

class Cache : public ::testing::TestWithParam<bool> {
 protected:
  // Runs with the tree aged when the parameter says so.
  static RunResult run(const Bbs& bbs) {
    if (GetParam()) ageTree(bbs.tree);
    return bbs.run();
  }
};

INSTANTIATE_TEST_SUITE_P(TreeAge, Cache, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Old" : "New"; });

const std::string kTwice = dirHeader(3) + dirEntry("NEWTOOL .ZIP", "A new tool") +
                           dirEntry("OTHER   .ZIP", "Another") +
                           dirEntry("NEWTOOL .ZIP", "The same again");

// HATCH adds each file it hatched to the area's duplicate list, so the
// second entry of the same name is passed over; with no list at the start,
// HATCH's append creates it.
TEST_P(Cache, HatchAddingToTheDuplicateListPassesOverTheSecondEntry) {
  for (bool listAtStart : {true, false}) {
    SCOPED_TRACE(listAtStart ? "list there" : "list made by HATCH");
    Bbs bbs;
    bbs.areaList("FILES1\r\n");
    bbs.listing("FILES1", kTwice);
    bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\UPLOAD\\"));
    bbs.tree.write("c/FILES/NEWTOOL.ZIP", "zip");
    if (listAtStart) bbs.dupList("FILES1", "OLDFILE.ZIP  12-01-91\r\n");
    bbs.env["FAKE_HATCH_ACTION"] = "append:" + bbs.tree.path("c/DUPES/FILES1.DUP");
    bbs.mayChange = {"c/DUPES/FILES1.DUP"};
    RunResult r = run(bbs);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 3) + hatchLines("NEWTOOL.ZIP", "FILES1"));
    EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"/FNEWTOOL.ZIP"});
    EXPECT_EQ(bbs.tree.read("c/DUPES/FILES1.DUP"),
              std::string(listAtStart ? "OLDFILE.ZIP  12-01-91\r\n" : "") + "NEWTOOL.ZIP\r\n");
  }
}

// A list that HATCH creates under a name in another letter case is found
// for the next entry all the same.
TEST_P(Cache, DuplicateListMadeByHatchInLowerCaseIsFound) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", kTwice);
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\UPLOAD\\"));
  bbs.tree.write("c/FILES/NEWTOOL.ZIP", "zip");
  bbs.env["FAKE_HATCH_ACTION"] = "append:" + bbs.tree.path("c/DUPES/files1.dup");
  bbs.mayChange = {"c/DUPES/files1.dup"};
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"/FNEWTOOL.ZIP"});
}

// HATCH changes the listing being walked (here: flags its last entry): the
// entries after the HATCH run are read as the listing is then.
TEST_P(Cache, ListingChangedByHatchIsReadAsItIsNow) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  const std::string changed = dirHeader(3) + dirEntry("NEWTOOL .ZIP", "A new tool") +
                              dirEntry("OTHER   .ZIP", "Another") +
                              dirEntry("NEWTOOL .ZIP", "The same again", 1);
  bbs.listing("FILES1", dirHeader(3) + dirEntry("NEWTOOL .ZIP", "A new tool") +
                            dirEntry("OTHER   .ZIP", "Another") +
                            dirEntry("THIRD   .ZIP", "A third"));
  bbs.tree.write("changed.dir", changed);
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\UPLOAD\\"));
  bbs.tree.write("c/FILES/NEWTOOL.ZIP", "zip");
  bbs.tree.write("c/FILES/THIRD.ZIP", "zip");
  bbs.env["FAKE_HATCH_ACTION"] =
      "copy:" + bbs.tree.path("changed.dir") + ":" + bbs.tree.path("c/BBS/DATA/FILES1.DIR");
  bbs.mayChange = {"c/BBS/DATA/FILES1.DIR"};
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"/FNEWTOOL.ZIP"});
}

// HATCH moves the file away from the area's directory: the second entry of
// the same name finds it in neither directory.
TEST_P(Cache, FileMovedAwayByHatchIsNotFoundForTheSecondEntry) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", kTwice);
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\UPLOAD\\"));
  bbs.tree.write("c/upload/newtool.zip", "zip");
  bbs.tree.makeDir("c/FILES");
  bbs.env["FAKE_HATCH_ACTION"] = "remove:" + bbs.tree.path("c/upload/newtool.zip");
  bbs.mayChange = {"c/upload/newtool.zip"};
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 3) + hatchLines("NEWTOOL.ZIP", "FILES1"));
  EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"/FNEWTOOL.ZIP"});
}

// A file that HATCH puts into an area's directory (here: the fake HATCH's
// append creates it) is on disk for the entries after it.
TEST_P(Cache, FileAddedByHatchIsFoundForLaterEntries) {
  Bbs bbs;
  bbs.areaList("FILES1\r\nFILES2\r\n");
  bbs.listing("FILES1", dirHeader(2) + dirEntry("FIRST   .ZIP", "First") +
                            dirEntry("LATER   .ZIP", "Comes later"));
  bbs.listing("FILES2", dirHeader(1) + dirEntry("NEXT    .ZIP", "In the next area"));
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\UPLOAD\\") +
              uploadsRecord("FILES2", "C:\\FILES\\", "C:\\UPLOAD\\"));
  bbs.tree.write("c/files/first.zip", "zip");
  bbs.tree.makeDir("c/upload");
  bbs.env["FAKE_HATCH_ACTION"] = "append:" + bbs.tree.path("c/files/later.zip") +
                                 ";append:" + bbs.tree.path("c/upload/next.zip");
  bbs.mayChange = {"c/files/later.zip", "c/upload/next.zip"};
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchedFiles(),
            (std::vector<std::string>{"/FFIRST.ZIP", "/FLATER.ZIP", "/FNEXT.ZIP"}));
}

// Only the first record of a name in UPLOADS.DAT counts, wherever the file
// is; a record spelt in another case is another name.
TEST_P(Cache, FirstRecordOfARepeatedNameWins) {
  Bbs bbs;
  bbs.areaList("FILES1\r\nFILES2\r\n");
  const std::string entry = dirHeader(1) + dirEntry("NEWTOOL .ZIP", "A new tool");
  bbs.listing("FILES1", entry);
  bbs.listing("FILES2", entry);
  bbs.uploads(uploadsRecord("files1", "C:\\HERE\\", "") +              // not FILES1
              uploadsRecord("FILES1", "C:\\EMPTY\\", "C:\\EMPTY\\") +  // wins: not there
              uploadsRecord("FILES1", "C:\\HERE\\", "") +
              uploadsRecord("FILES2", "C:\\HERE\\", "") +  // wins: there
              uploadsRecord("FILES2", "C:\\EMPTY\\", "C:\\EMPTY\\"));
  bbs.tree.write("c/HERE/NEWTOOL.ZIP", "zip");
  bbs.tree.makeDir("c/EMPTY");
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1) + readingLine("FILES2", 1) +
                       hatchLines("NEWTOOL.ZIP", "FILES2"));
}

// Names on disk in any case: the listing, the duplicate list, the area
// directories and the files are all found; the duplicate list's words still
// match only with their case.
TEST_P(Cache, MixedCaseTree) {
  Bbs bbs;
  fs::remove_all(bbs.tree.path("c/BBS"));  // the fixture's upper-case tree
  fs::remove_all(bbs.tree.path("c/DUPES"));
  bbs.areaList("FILES1\r\n");
  bbs.tree.write("c/Bbs/data/Files1.Dir", dirHeader(5) + dirEntry("OLD     .ZIP", "In the list") +
                                              dirEntry("LOWER   .ZIP", "Listed in lower case") +
                                              dirEntry("MIXED   .ARJ", "On disk as Mixed.Arj") +
                                              dirEntry("NOEXT   .   ", "No extension") +
                                              dirEntry("GONE    .ZIP", "Not on disk"));
  bbs.tree.write("c/dupes/files1.dup", "OLD.ZIP 12-01-91\r\nlower.zip\r\n");
  bbs.tree.write("c/Bbs/data/uploads.dat",
                 uploadsRecord("FILES1", "C:\\FILES\\AREA1\\", "C:\\UPLOAD\\AREA1\\"));
  for (const char* f :
       {"c/Files/Area1/old.zip", "c/Files/Area1/lower.zip", "c/UpLoad/area1/Mixed.Arj",
        "c/Files/Area1/noext", "c/Files/Area1/gone.zip.bak"}) {
    bbs.tree.write(f, "x");
  }
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bbs.hatchedFiles(),
            (std::vector<std::string>{"/FLOWER.ZIP", "/FMIXED.ARJ", "/FNOEXT."}));
}

// UPLOADS.DAT removed by HATCH: the next candidate can't open it, and the
// run ends there as it would at its first candidate.
TEST_P(Cache, UploadsRemovedByHatchEndsTheRunAtTheNextCandidate) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", dirHeader(2) + dirEntry("FIRST   .ZIP", "First") +
                            dirEntry("SECOND  .ZIP", "Second"));
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\FILES\\"));
  bbs.tree.write("c/FILES/FIRST.ZIP", "zip");
  bbs.tree.write("c/FILES/SECOND.ZIP", "zip");
  bbs.env["FAKE_HATCH_ACTION"] = "remove:" + bbs.tree.path("c/BBS/DATA/UPLOADS.DAT");
  bbs.mayChange = {"c/BBS/DATA/UPLOADS.DAT"};
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "UPLOADS.DAT: No such file or directory\n");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 2) + hatchLines("FIRST.ZIP", "FILES1"));
  EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"/FFIRST.ZIP"});
}

// A change whose modification time HATCH sets back (as cp -p, rsync -t or
// touch -d do) keeps the size, the inode and that time: only the status
// change time tells. Each would otherwise let the second entry of the same
// name be hatched again.
TEST(CacheAge, ChangeWithItsTimeSetBackIsSeen) {
  struct Case {
    const char* what;
    std::string dupList;   // at the start (empty: none)
    std::string prepared;  // bytes HATCH writes in place over `changed`
    std::string changed;   // below the root; empty `prepared`: HATCH makes
                           // the list in this directory, in lower case
  } cases[] = {
      {"a duplicate list made in its directory", "", "", "c/DUPES"},
      {"a duplicate list rewritten to its size", "OLDFILE.ZIP\r\n", "NEWTOOL.ZIP\r\n",
       "c/DUPES/FILES1.DUP"},
      {"UPLOADS.DAT rewritten to its size", "",
       uploadsRecord("FILES1", "C:\\EMPTY\\", "C:\\EMPTY\\"), "c/BBS/DATA/UPLOADS.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.areaList("FILES1\r\n");
    bbs.listing("FILES1", kTwice);
    bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\UPLOAD\\"));
    bbs.tree.write("c/FILES/NEWTOOL.ZIP", "zip");
    bbs.tree.makeDir("c/EMPTY");
    if (!c.dupList.empty()) bbs.dupList("FILES1", c.dupList);
    if (!c.prepared.empty()) bbs.tree.write("prepared", c.prepared);
    const std::time_t when = ageTree(bbs.tree);
    const std::string change =
        c.prepared.empty() ? "append:" + bbs.tree.path(c.changed + "/files1.dup")
                           : "copy:" + bbs.tree.path("prepared") + ":" + bbs.tree.path(c.changed);
    bbs.env["FAKE_HATCH_ACTION"] =
        change + ";settime:" + bbs.tree.path(c.changed) + ":" + std::to_string(when);
    bbs.mayChange = {"c/DUPES/files1.dup", "c/DUPES/FILES1.DUP", "c/BBS/DATA/UPLOADS.DAT"};
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"/FNEWTOOL.ZIP"});
  }
}

}  // namespace
