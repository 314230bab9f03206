// The duplicate-check directory from the Tick configuration's STOPDUP line,
// and the files of each area that its duplicate list already names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

const std::string kStatusLine = "Retrieved STATUS.DAT information\n";
const std::string kNotDesignated =
    "STOPDUP directory not designated.  This is a required command for Qv-Brood.\n";

TEST(DupList, StopdupLine) {
  struct Case {
    const char* what;
    std::string config;
    std::string out;  // after the STATUS.DAT line; empty when there is none
  } cases[] = {
      {"third line, lower case", "; Tick\r\nAREA FILES1\r\nstopdup c:\\dupes\\\r\n",
       "Retrieved STOPDUP directory: C:\\DUPES\n"},
      {"the first of two", "STOPDUP C:\\ONE\r\nSTOPDUP C:\\TWO\r\n",
       "Retrieved STOPDUP directory: C:\\ONE\n"},
      {"a tab after the keyword", "StopDup\tC:\\Dupes\r\n",
       "Retrieved STOPDUP directory: C:\\DUPES\n"},
      {"the first word only", "STOPDUP   C:\\DUPES   more words\r\n",
       "Retrieved STOPDUP directory: C:\\DUPES\n"},
      {"the seven letters only", "STOPDUPS X\r\n", "Retrieved STOPDUP directory: S\n"},
      {"one backslash goes", "STOPDUP C:\\DUPES\\\\\r\n",
       "Retrieved STOPDUP directory: C:\\DUPES\\\n"},
      {"no value", "STOPDUP\r\n", "Retrieved STOPDUP directory: \n"},
      {"only a to z are raised", "STOPDUP c:\\d\x81pes\n",
       "Retrieved STOPDUP directory: C:\\D\x81PES\n"},
      {"last line without line feed", "; Tick\r\nSTOPDUP C:\\DUPES",
       "Retrieved STOPDUP directory: C:\\DUPES\n"},
      {"in the second piece of a long line", std::string(127, ';') + "STOPDUP C:\\LATE\r\n",
       "Retrieved STOPDUP directory: C:\\LATE\n"},
      {"a leading blank is no match", " STOPDUP C:\\DUPES\r\n", ""},
      {"behind Ctrl-Z", "; Tick\r\n\x1ASTOPDUP C:\\DUPES\r\n", ""},
      {"an empty configuration", "", ""},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    for (const char* dir : {"c/ONE", "c/D\x81PES", "c/LATE", "run/S"}) bbs.tree.makeDir(dir);
    bbs.tree.write("run/TIC.CFG", c.config);
    RunResult r = bbs.run();
    const bool found = !c.out.empty();
    EXPECT_EQ(r.out, titleScreen() + kStatusLine + (found ? c.out : kNotDesignated)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.status, found ? 0 : 1) << c.what;
  }
}

// Both failures end the run before the area list is opened.
TEST(DupList, ConfigurationFailuresEndTheRun) {
  {
    Bbs bbs;
    fs::remove(bbs.tree.path("run/QV-BROOD.CFG"));
    bbs.tree.write("run/TIC.CFG", "; no such line\r\n");
    RunResult r = bbs.run();
    EXPECT_EQ(r.out, titleScreen() + kStatusLine + kNotDesignated);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
  // The path is reported as typed.
  struct Typed {
    const char* path;
    const char* message;
  } typed[] = {
      {"c:\\mailer\\tic.cfg", "No such file or directory"},
      {"NOWHERE.CFG", "No such file or directory"},
      {"Q:\\TIC.CFG", "No such file or directory"},  // an unmapped drive
      {"TIC.CFG\\X", "Not a directory"},
      {"tick", "Is a directory"},
      {"", "No such file or directory"},  // names no file, as on DOS
  };
  for (const Typed& t : typed) {
    Bbs bbs;
    fs::remove(bbs.tree.path("run/QV-BROOD.CFG"));
    bbs.tree.makeDir("run/TICK");
    RunResult r = bbs.run({t.path, "0"});
    EXPECT_EQ(r.out, titleScreen() + kStatusLine) << t.path;
    EXPECT_EQ(r.err, std::string(t.path) + ": " + t.message + "\n") << t.path;
    EXPECT_EQ(r.status, 1) << t.path;
  }
}

// A duplicate-check directory that isn't there would make every file on disk
// count as new: the run stops before any area is walked, naming the
// directory as the STOPDUP line shows it.
TEST(DupList, MissingDirectoryStopsTheRun) {
  struct Case {
    const char* stopdup;
    std::string err;  // empty: the run goes on
  } cases[] = {
      {"C:\\MAILER\\DUPES\\", "C:\\MAILER\\DUPES: No such file or directory\n"},
      {"e:\\dupes", "E:\\DUPES: No such file or directory\n"},  // an unmapped drive
      {"C:\\MAILER\\TIC.CFG", "C:\\MAILER\\TIC.CFG: Not a directory\n"},
      {"C:\\MAILER\\TIC.CFG\\DUPES", "C:\\MAILER\\TIC.CFG\\DUPES: Not a directory\n"},
      {"NODUPES", "NODUPES: No such file or directory\n"},  // from the BBS directory
      {"c:\\dupes\\", ""},                                  // any case
      {"C:", ""},                                           // the drive itself
      {"", ""},                                             // the root is always there
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.tree.write("c/MAILER/TIC.CFG", "STOPDUP C:\\DUPES\r\n");
    bbs.tree.write("run/TIC.CFG", "STOPDUP " + std::string(c.stopdup) + "\r\n");
    addAreas(bbs, {{"FILES1", {{"NEW.ZIP", "New"}}}});
    std::string shown = c.stopdup;
    for (char& ch : shown) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    if (!shown.empty() && shown.back() == '\\') shown.pop_back();
    RunResult r = bbs.run();
    const std::string start =
        titleScreen() + kStatusLine + "Retrieved STOPDUP directory: " + shown + "\n";
    EXPECT_EQ(r.err, c.err) << c.stopdup;
    if (c.err.empty()) {
      EXPECT_EQ(r.out, start + readingLine("FILES1", 1) + hatchLines("NEW.ZIP", "FILES1"))
          << c.stopdup;
      EXPECT_EQ(r.status, 0) << c.stopdup;
    } else {
      EXPECT_EQ(r.out, start) << c.stopdup;
      EXPECT_EQ(r.status, 1) << c.stopdup;
      EXPECT_TRUE(bbs.hatchCalls().empty()) << c.stopdup;
    }
  }
}

// The configuration is found through the DOS layer, by any case and drive.
TEST(DupList, ConfigurationOnAMappedDrive) {
  Bbs bbs;
  bbs.tree.write("c/mailer/tic.cfg", "STOPDUP C:\\DUPES\\\r\n");
  fs::remove(bbs.tree.path("run/TIC.CFG"));
  RunResult r = bbs.run({"C:\\MAILER\\TIC.CFG", "0"});
  EXPECT_EQ(r.out, startLines());
  EXPECT_EQ(r.status, 0);
}

// An area's list passes exactly the files it names over, silently; an area
// without a list passes none over.
TEST(DupList, AlreadyHatchedFilesArePassedOver) {
  Bbs bbs;
  bbs.areaList("FILES1\r\nFILES2\r\n");
  auto listing = [](const std::vector<std::string>& padded) {
    std::string bytes = dirHeader(static_cast<int>(padded.size()));
    for (const std::string& p : padded) bytes += dirEntry(p, "A file");
    return bytes;
  };
  bbs.listing("FILES1", listing({"OLD     .ZIP", "NEW     .ZIP", "DATED   .ZIP", "LOWER   .ZIP",
                                 "TABBED  .ZIP"}));
  bbs.listing("FILES2", listing({"OLD     .ZIP"}));
  bbs.dupList("FILES1",
              "OLD.ZIP   12-01-91\r\n  DATED.ZIP\r\nlower.zip\r\n\r\nTABBED.ZIP\t12-01-91\r\n");
  for (const char* f : {"OLD.ZIP", "NEW.ZIP", "DATED.ZIP", "LOWER.ZIP", "TABBED.ZIP"}) {
    bbs.tree.write(std::string("c/FILES/") + f, "data");
  }
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\FILES\\") +
              uploadsRecord("FILES2", "C:\\FILES\\", "C:\\FILES\\"));
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 5) + hatchLines("NEW.ZIP", "FILES1") +
                       hatchLines("LOWER.ZIP", "FILES1") + readingLine("FILES2", 1) +
                       hatchLines("OLD.ZIP", "FILES2"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchCalls().size(), 3u);
}

// The list is found whatever the case of its directory and name on disk,
// and with the area's name as the area list spells it.
TEST(DupList, ListStoredInLowerCase) {
  Bbs bbs;
  bbs.tree.write("run/TIC.CFG", "STOPDUP c:\\tick\\dupes\r\n");
  bbs.areaList("Files1\r\n");
  bbs.listing("FILES1", dirHeader(1) + dirEntry("OLD     .ZIP", "Old"));
  bbs.tree.write("c/tick/dupes/files1.dup", "OLD.ZIP\r\n");
  bbs.tree.write("c/FILES/OLD.ZIP", "data");
  bbs.uploads(uploadsRecord("Files1", "C:\\FILES\\", "C:\\FILES\\"));
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, titleScreen() + kStatusLine + "Retrieved STOPDUP directory: C:\\TICK\\DUPES\n" +
                       readingLine("Files1", 1));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(bbs.hatchCalls().empty());
}

// A list whose path is too long to be formed can't be read: it may name any
// file, so none of the area's files is hatched (not every one of them, again
// each night), and the sysop is told why.
TEST(DupList, ListPathTooLongPassesTheAreaOver) {
  Bbs bbs;
  const std::string dupDir = "C:\\" + std::string(114, 'D');  // "...\\FILES1.DUP": 128
  bbs.tree.write("run/TIC.CFG", "STOPDUP " + dupDir + "\r\n");
  bbs.tree.makeDir("c/" + dupDir.substr(3));
  addAreas(bbs, {{"FILES1", {{"ONE.ZIP", "One"}, {"TWO.ZIP", "Two"}}}});
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, titleScreen() + kStatusLine + "Retrieved STOPDUP directory: " + dupDir + "\n" +
                       readingLine("FILES1", 2));
  EXPECT_EQ(r.err, dupDir + "\\FILES1.DUP: File name too long\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(bbs.hatchCalls().empty());
}

}  // namespace
