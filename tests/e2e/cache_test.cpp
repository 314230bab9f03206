// What the walk keeps between entries (each area's duplicate list, the
// records of UPLOADS.DAT, the directories read for the case-insensitive
// lookup) must give the results of reading every file again: HATCH may add
// to a duplicate list, move a file away or change UPLOADS.DAT between two
// entries. Every case runs on a tree just written and on one whose files
// are an hour old, whose identities the walk can trust until they change;
// and with the system's notifications of directory changes and without
// them (inotify made to fail), when each directory's identity tells.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "expected_output.h"
#include "harness.h"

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

// The system gives qv-brood no notifications of what changes in a
// directory: it has no inotify.
void withoutNotifications(Bbs& bbs) {
  preloadFaultShim(bbs.tree, bbs.env);
  bbs.env["QVB_FAULT_PROGRAM"] = "qv-brood";
  bbs.env["QVB_FAULT_CALL"] = "inotify_init1";
  bbs.env["QVB_FAULT_ERRNO"] = "EMFILE";
}

// The parameters: the tree aged, the system's notifications there.
class Cache : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  static RunResult run(Bbs& bbs) {
    if (!std::get<1>(GetParam())) withoutNotifications(bbs);
    if (std::get<0>(GetParam())) ageTree(bbs.tree);
    return bbs.run();
  }
};

INSTANTIATE_TEST_SUITE_P(TreeAge, Cache, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param) ? "Old" : "New") +
                                  (std::get<1>(test.param) ? "Notified" : "Unnotified");
                         });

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
    EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"NEWTOOL.ZIP"});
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
  EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"NEWTOOL.ZIP"});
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
  EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"NEWTOOL.ZIP"});
}

// A settled listing that HATCH left alone holds what was read of it, though
// the whole of a small one came with its header: it is not read again after
// each HATCH run. Here that read would fail.
TEST(CacheAge, SettledListingThatHatchLeftAloneIsNotReadAgain) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", dirHeader(2) + dirEntry("NEWTOOL .ZIP", "A new tool") +
                            dirEntry("OTHER   .ZIP", "Another"));
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\UPLOAD\\"));
  bbs.tree.write("c/FILES/NEWTOOL.ZIP", "zip");
  bbs.tree.write("c/FILES/OTHER.ZIP", "zip");
  ageTree(bbs.tree);
  preloadFaultShim(bbs.tree, bbs.env);
  bbs.env["QVB_FAULT_PROGRAM"] = "qv-brood";
  bbs.env["QVB_FAULT_CALL"] = "read";
  bbs.env["QVB_FAULT_PATH"] = "FILES1.DIR";
  bbs.env["QVB_FAULT_NTH"] = "3";  // the two of the first read are the header's and the end
  bbs.env["QVB_FAULT_ERRNO"] = "EIO";
  RunResult r = bbs.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bbs.hatchedFiles(), (std::vector<std::string>{"NEWTOOL.ZIP", "OTHER.ZIP"}));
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
  EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"NEWTOOL.ZIP"});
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
  EXPECT_EQ(bbs.hatchedFiles(), (std::vector<std::string>{"FIRST.ZIP", "LATER.ZIP", "NEXT.ZIP"}));
}

// HATCH renames a file in an area's directory: the entry of its old name
// finds it no more, the entry of its new name finds it.
TEST_P(Cache, FileRenamedByHatchIsFoundUnderItsNewName) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", dirHeader(3) + dirEntry("FIRST   .ZIP", "First") +
                            dirEntry("FIRST   .ZIP", "First again") +
                            dirEntry("LATER   .ZIP", "Named by HATCH"));
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\UPLOAD\\"));
  bbs.tree.write("c/files/first.zip", "zip");
  bbs.tree.makeDir("c/upload");
  bbs.env["FAKE_HATCH_ACTION"] =
      "rename:" + bbs.tree.path("c/files/first.zip") + ":" + bbs.tree.path("c/files/later.zip");
  bbs.mayChange = {"c/files/first.zip", "c/files/later.zip"};
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchedFiles(), (std::vector<std::string>{"FIRST.ZIP", "LATER.ZIP"}));
}

// qv-brood hands the interpreter the HATCH it finds through the directories
// it keeps; that is the one the interpreter's own search finds, the BBS
// directory first, in any case, even one that the HATCH run before put
// there.
TEST_P(Cache, HatchIsFoundAsTheInterpreterFindsIt) {
  Bbs bbs;
  addAreas(bbs, {{"FILES1", {{"FIRST.ZIP", "First"}, {"SECOND.ZIP", "Second"}}}});
  bbs.tree.write("stage/hatch.exe", "#!/bin/sh\nexit 4\n");
  fs::permissions(bbs.tree.path("stage/hatch.exe"), fs::perms::owner_all);
  bbs.env["FAKE_HATCH_ACTION"] =
      "rename:" + bbs.tree.path("stage/hatch.exe") + ":" + bbs.tree.path("run/hatch.exe");
  bbs.mayChange = {"stage/hatch.exe", "run/hatch.exe"};
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 2) + hatchLines("FIRST.ZIP", "FILES1") +
                       hatchLines("SECOND.ZIP", "FILES1") + "\nHATCH:  Invalid CFG file\n");
  EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"FIRST.ZIP"});
}

// A hand-over that qv-brood didn't make (one in the environment it was
// started with) never reaches the interpreter: with no HATCH to be found,
// none runs.
TEST(HatchHandOver, OneInheritedIsNotPassedOn) {
  Bbs bbs;
  addAreas(bbs, {{"FILES1", {{"FIRST.ZIP", "First"}}}});
  fs::create_directories(bbs.tree.path("elsewhere"));
  fs::rename(bbs.tree.path("bin/HATCH.EXE"), bbs.tree.path("elsewhere/HATCH.EXE"));
  bbs.env["QVB_PROGRAM"] = "HATCH.EXE=" + bbs.tree.path("elsewhere/HATCH.EXE");
  RunResult r = bbs.run();
  EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{});
  EXPECT_NE(r.err.find("Bad command or file name"), std::string::npos) << r.err;
}

// A directory large enough to be watched: HATCH adds a file that a later
// entry names, renames one and removes one, and each later entry finds the
// directory as it is then.
TEST_P(Cache, LargeDirectoryChangedByHatchIsSeenAsItIsNow) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", dirHeader(4) + dirEntry("FIRST   .ZIP", "First") +
                            dirEntry("ADDED   .ZIP", "Made by HATCH") +
                            dirEntry("OLD     .ZIP", "Renamed by HATCH") +
                            dirEntry("GONE    .ZIP", "Removed by HATCH"));
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\FILES\\"));
  for (int i = 0; i < 2100; ++i) bbs.tree.write("c/FILES/F" + std::to_string(i) + ".ZIP", "");
  for (const char* f : {"c/FILES/first.zip", "c/FILES/old.zip", "c/FILES/gone.zip"}) {
    bbs.tree.write(f, "x");
  }
  bbs.env["FAKE_HATCH_ACTION"] = "append:" + bbs.tree.path("c/FILES/added.zip") +
                                 ";rename:" + bbs.tree.path("c/FILES/old.zip") + ":" +
                                 bbs.tree.path("c/FILES/new.zip") +
                                 ";remove:" + bbs.tree.path("c/FILES/gone.zip");
  bbs.mayChange = {"c/FILES/added.zip", "c/FILES/old.zip", "c/FILES/new.zip", "c/FILES/gone.zip"};
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchedFiles(), (std::vector<std::string>{"FIRST.ZIP", "ADDED.ZIP"}));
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
  EXPECT_EQ(bbs.hatchedFiles(), (std::vector<std::string>{"LOWER.ZIP", "MIXED.ARJ", "NOEXT."}));
}

// UPLOADS.DAT removed by HATCH: the next candidate can't open it, and the
// run ends there as it would at its first candidate.
TEST_P(Cache, UploadsRemovedByHatchEndsTheRunAtTheNextCandidate) {
  Bbs bbs;
  addAreas(bbs, {{"FILES1", {{"FIRST.ZIP", "First"}, {"SECOND.ZIP", "Second"}}}});
  bbs.env["FAKE_HATCH_ACTION"] = "remove:" + bbs.tree.path("c/BBS/DATA/UPLOADS.DAT");
  bbs.mayChange = {"c/BBS/DATA/UPLOADS.DAT"};
  RunResult r = run(bbs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "UPLOADS.DAT: No such file or directory\n");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 2) + hatchLines("FIRST.ZIP", "FILES1"));
  EXPECT_EQ(bbs.hatchedFiles(), std::vector<std::string>{"FIRST.ZIP"});
}

// A change whose modification time HATCH sets back (as cp -p, rsync -t or
// touch -d do) keeps the size, the inode and that time: only the status
// change time tells. Each would otherwise let the second entry of the same
// name be hatched again, or the file HATCH puts where OTHER.ZIP is looked
// for go unseen; with the system's notifications and without.
TEST(CacheAge, ChangeWithItsTimeSetBackIsSeen) {
  const std::vector<std::string> once = {"NEWTOOL.ZIP"};
  struct Case {
    const char* what;
    std::string dupList;   // at the start (empty: none)
    std::string prepared;  // bytes HATCH writes in place over `changed`
    std::string changed;   // below the root; empty `prepared`: HATCH makes
                           // `made` in this directory
    std::string made;
    std::vector<std::string> hatched;
  } cases[] = {
      {"a duplicate list made in its directory", "", "", "c/DUPES", "files1.dup", once},
      {"a file made in an area's directory",
       "",
       "",
       "c/UPLOAD",
       "other.zip",
       {"NEWTOOL.ZIP", "OTHER.ZIP", "NEWTOOL.ZIP"}},
      {"a duplicate list rewritten to its size", "OLDFILE.ZIP\r\n", "NEWTOOL.ZIP\r\n",
       "c/DUPES/FILES1.DUP", "", once},
      {"UPLOADS.DAT rewritten to its size", "",
       uploadsRecord("FILES1", "C:\\EMPTY\\", "C:\\EMPTY\\"), "c/BBS/DATA/UPLOADS.DAT", "", once},
  };
  for (bool notified : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (notified ? "" : ", without notifications"));
      Bbs bbs;
      if (!notified) withoutNotifications(bbs);
      bbs.areaList("FILES1\r\n");
      bbs.listing("FILES1", kTwice);
      bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\UPLOAD\\"));
      bbs.tree.write("c/FILES/NEWTOOL.ZIP", "zip");
      bbs.tree.makeDir("c/EMPTY");
      bbs.tree.makeDir("c/UPLOAD");
      if (!c.dupList.empty()) bbs.dupList("FILES1", c.dupList);
      if (!c.prepared.empty()) bbs.tree.write("prepared", c.prepared);
      const std::time_t when = ageTree(bbs.tree);
      const std::string change =
          c.prepared.empty() ? "append:" + bbs.tree.path(c.changed + "/" + c.made)
                             : "copy:" + bbs.tree.path("prepared") + ":" + bbs.tree.path(c.changed);
      bbs.env["FAKE_HATCH_ACTION"] =
          change + ";settime:" + bbs.tree.path(c.changed) + ":" + std::to_string(when);
      bbs.mayChange = {"c/DUPES/files1.dup", "c/DUPES/FILES1.DUP", "c/BBS/DATA/UPLOADS.DAT",
                       "c/UPLOAD/other.zip"};
      RunResult r = bbs.run();
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(bbs.hatchedFiles(), c.hatched);
    }
  }
}

}  // namespace
