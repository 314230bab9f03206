// The run from start to end: the screens, the failures at start, the walk
// over the area list and each listing, and the entries it passes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

// The two-column syntax help as raw ANSI sequences. A row too long for one write is ended with a
// line feed and then continued: ESC[A goes back up one row and ESC[nC moves n columns right.
// "Syntax: QV-BROOD [Tick Configuration File]" is 42 characters, so ESC[43C leaves one blank
// before the next bracket.
std::string syntaxRows() {
  const std::string e(kEsc);
  // In "[63Configuration" the C is the final byte of the cursor move ESC[63C, and only
  // "onfiguration" is printed. It joins the "Tick C" that ends at column 63 of the row above (26
  // for the label, 37 for the text), so the C must not be doubled. The "[26C(" rows work alike:
  // they indent to the right-hand column.
  return e + "[0;1;36mSyntax: " + e + "[31mQV-BROOD " + e + "[0;32m[" + e +
         "[1mTick Configuration File" + e + "[0;32m]\n" +                             //
         e + "[A" + e + "[43C[" + e + "[1mDays to be released" + e + "[0;32m]\n\n" +  //
         e + "[1;31mTick Configuration File:  " + e +
         "[33mDirectory and filename of your Tick C\n" +             //
         e + "[A" + e + "[63Configuration\n" +                       //
         e + "[26C(HATCH uses this)\n" +                             //
         e + "[26C" + e + "[36mExample:  C:\\MAILER\\TIC.CFG\n\n" +  //
         e + "[31mDays to be released:" + e + "[6C" + e +
         "[33mThe number of days to release file(s)\n" +  //
         e + "[26C(HATCH uses this)\n" +                  //
         e + "[26C" + e + "[36mExample:  0  (0 for NOW)" + e + "[0m\n";
}

// Files FILES1 lists, present in C:\FILES\ and known to UPLOADS.DAT.
void filesOnDisk(Bbs& bbs, const std::vector<std::string>& names) {
  for (const std::string& n : names) bbs.tree.write("c/FILES/" + n, "data");
  // Both directories are the same, so it doesn't matter which one the program tries. Only FILES1
  // gets a record; tests that also walk FILES2 give it a listing with count 0, which needs none.
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\FILES\\"));
}

// None, one and three arguments are all refused; only two make a run. With STATUS.DAT gone, the
// empty error output shows that the count is checked before any file is opened. The answer file
// goes in both spellings, since names are matched without regard to case.
TEST(Spine, WrongArgumentCountShowsTheSyntaxAndRemovesAnAnswerFile) {
  const std::vector<std::vector<std::string>> argLists = {{}, {"TIC.CFG"}, {"TIC.CFG", "0", "x"}};
  for (const auto& args : argLists) {
    Bbs bbs;
    fs::remove(bbs.tree.path("run/STATUS.DAT"));  // nothing is read
    bbs.tree.write("run/QV-BROOD.$$$", "0\r\nleft over");
    bbs.tree.write("run/qv-brood.$$$", "another");
    bbs.tree.makeDir("run/Qv-Brood.$$$");  // a directory is left alone
    bbs.mayChange = {"run/QV-BROOD.$$$", "run/qv-brood.$$$"};
    RunResult r = bbs.run(args);
    EXPECT_EQ(r.out, titleScreen() + syntaxRows()) << args.size();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
    EXPECT_FALSE(bbs.tree.exists("run/qv-brood.$$$"));
    EXPECT_TRUE(fs::is_directory(bbs.tree.path("run/Qv-Brood.$$$")));
    EXPECT_TRUE(bbs.hatchCalls().empty());
  }
}

// Each failure gives one message and status 1, and the expected output shows how far the start had
// come: only the title while STATUS.DAT fails, all the start lines once QV-BROOD.CFG is reached.
// The set-up steps are plain function pointers, so their lambdas can't capture and work only
// through the Bbs they are given.
TEST(Spine, FailuresAtStart) {
  const std::string retrieved = startLines();
  struct Case {
    const char* what;
    void (*setUp)(Bbs&);
    std::string out;
    std::string err;
  } cases[] = {
      {"no STATUS.DAT; nothing after it is read",
       [](Bbs& b) {
         // All three files are removed, yet only STATUS.DAT may be named in the error: the run has
         // to stop at the first one.
         fs::remove(b.tree.path("run/STATUS.DAT"));
         fs::remove(b.tree.path("run/TIC.CFG"));
         fs::remove(b.tree.path("run/QV-BROOD.CFG"));
       },
       titleScreen(), "STATUS.DAT: No such file or directory\n"},
      {"STATUS.DAT a directory",
       [](Bbs& b) {
         fs::remove(b.tree.path("run/STATUS.DAT"));
         b.tree.makeDir("run/STATUS.DAT");
       },
       titleScreen(), "STATUS.DAT: Is a directory\n"},
      {"STATUS.DAT empty", [](Bbs& b) { b.tree.write("run/STATUS.DAT", ""); }, titleScreen(),
       "STATUS.DAT: not a valid status file\n"},
      {"STATUS.DAT shorter than its data path",
       [](Bbs& b) {
         // The length byte promises 12 characters, but only the 11 of C:\BBS\DATA follow. The
         // literal is split because the C of the path is a hex digit and would otherwise be read
         // as part of the \x0C escape.
         b.tree.write("run/STATUS.DAT",
                      "\x0C"
                      "C:\\BBS\\DATA");
       },
       titleScreen(), "STATUS.DAT: not a valid status file\n"},
      {"no QV-BROOD.CFG", [](Bbs& b) { fs::remove(b.tree.path("run/QV-BROOD.CFG")); }, retrieved,
       "QV-BROOD.CFG: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    c.setUp(bbs);
    // An answer file left by an earlier run has to go even when the start fails.
    bbs.tree.write("run/QV-BROOD.$$$", "left over");
    bbs.mayChange = {"run/QV-BROOD.$$$"};
    RunResult r = bbs.run();
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$")) << c.what;
  }
}

// The data path's length byte and its characters are all a STATUS.DAT needs;
// colour codes in it are taken out.
TEST(Spine, DataPathFromStatusDat) {
  const std::string longDir(90, 'D');  // longer than the 79 of its field, kept whole
  std::string longPath = "C:\\" + longDir + "\\";
  // The path is 94 characters long (3 + 90 + 1), which still fits a char as its length byte.
  // Adding a char to a string puts that byte in front of the path.
  std::string longStatus = static_cast<char>(longPath.size()) + longPath;
  // Zero bytes follow the path, so its end has to come from the length byte and not from the end
  // of the file.
  longStatus.resize(5666, '\0');
  struct Case {
    const char* what;
    std::string status;
    std::string dataTree = "c/BBS/DATA";
  } cases[] = {
      {"exactly the data path", std::string("\x0C") + "C:\\BBS\\DATA\\"},
      {"colour codes", statusDat("^1C:\\BBS\x03"
                                 "2\\DATA\\")},
      {"a long data path", longStatus, "c/" + longDir},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.tree.write("run/STATUS.DAT", c.status);
    bbs.areaList("FILES1\r\n");
    // The listing lies only where the decoded path should lead. A path cut short or left with its
    // codes would give the unable line instead of a Reading line.
    bbs.tree.write(c.dataTree + "/FILES1.DIR", dirHeader(0));
    RunResult r = bbs.run();
    EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 0)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
  }
}

// A list that names no area is a normal run with status 0, whereas a missing list, in
// FailuresAtStart, is an error with status 1.
TEST(Spine, EmptyAreaList) {
  Bbs bbs;
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, startLines());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// CR LF lines give clean base names; an empty line names ".DIR"; a missing
// listing is reported and the walk goes on; the last line needs no line feed.
// An editor's Ctrl-Z ends the list.
TEST(Spine, AreaListLines) {
  Bbs bbs;
  // The literal is split after \x1A because the F of FILES3 is a hex digit too. FILES3 must leave
  // no trace in the output, not even an unable line.
  bbs.areaList(
      "FILES1\r\n\r\nMISSING\r\nFILES2\x1A"
      "FILES3\r\n");  // Ctrl-Z ends it
  bbs.listing("FILES1", dirHeader(1) + dirEntry("NEWTOOL .ZIP", "A new tool"));
  bbs.listing("FILES2", dirHeader(0));
  filesOnDisk(bbs, {"NEWTOOL.ZIP"});
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1) + hatchLines("NEWTOOL.ZIP", "FILES1") +
                       unableLine("") + unableLine("MISSING") + readingLine("FILES2", 0));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A line longer than 127 characters arrives as two pieces, each an area.
TEST(Spine, LongAreaLineIsTwoAreas) {
  Bbs bbs;
  const std::string first(127, 'A');
  // Without its line end the line has 133 characters: the first piece takes the 127 A's, and the
  // remaining six are exactly FILES1, which has a listing and so proves where the cut falls.
  bbs.areaList(first + "FILES1\r\n");
  bbs.listing("FILES1", dirHeader(0));
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, startLines() + unableLine(first) + readingLine("FILES1", 0));
  EXPECT_EQ(r.status, 0);
}

// The header's count is an upper limit on the entries read, and the data may end sooner. With a
// count of 3, two whole entries and 100 bytes of a third, both whole ones are hatched and the
// fragment is reported as missing, not parsed.
TEST(Spine, HeaderCount) {
  const std::string entry = dirEntry("NEWTOOL .ZIP", "A new tool");
  const std::string other = dirEntry("OTHER   .ZIP", "Another");
  struct Case {
    const char* what;
    std::string listing;
    std::string lines;  // FILES1's lines after its Reading line
    std::vector<std::string> hatched;
  } cases[] = {
      {"count 0 reads no entry", dirHeader(0) + entry, readingLine("FILES1", 0), {}},
      {"a negative count reads no entry",
       dirHeader(-3) + entry,
       "\xAF Reading FILES1.DIR \xC4 Total of -3 file(s)\n",
       {}},
      {"count 1 reads exactly one",
       dirHeader(1) + entry + other,
       readingLine("FILES1", 1) + hatchLines("NEWTOOL.ZIP", "FILES1"),
       {"NEWTOOL.ZIP"}},
      {"a listing that ends before its count",
       dirHeader(3) + entry + other + other.substr(0, 100),
       readingLine("FILES1", 3) + hatchLines("NEWTOOL.ZIP", "FILES1") +
           hatchLines("OTHER.ZIP", "FILES1") + "FILES1.DIR:  Listing ends after 2 of 3 file(s)\n",
       {"NEWTOOL.ZIP", "OTHER.ZIP"}},
      {"no whole header", dirHeader(1).substr(0, 145), unableLine("FILES1"), {}},
      {"an empty listing", "", unableLine("FILES1"), {}},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.areaList("FILES1\r\nFILES2\r\n");
    bbs.listing("FILES1", c.listing);
    // FILES2 comes after FILES1 in every case, so its Reading line shows that a damaged listing
    // ends only its own area, not the walk.
    bbs.listing("FILES2", dirHeader(0));
    // Both files are on disk in every case, so only the listing decides what is hatched.
    filesOnDisk(bbs, {"NEWTOOL.ZIP", "OTHER.ZIP"});
    RunResult r = bbs.run();
    EXPECT_EQ(r.out, startLines() + c.lines + readingLine("FILES2", 0)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(bbs.hatchedFiles(), c.hatched) << c.what;
  }
}

// A long listing is read in large blocks: entries on both sides of a block's
// edge, and a listing that ends inside a block before its count.
TEST(Spine, LongListingAcrossReadBlocks) {
  // The first entry, the last whole one and two clusters in between are left open to hatch. The
  // others are flagged and leave no line, so an entry read at a wrong offset would upset the
  // expected output.
  const std::vector<int> unflagged = {0, 446, 447, 448, 449, 894, 895, 896, 949};
  std::string listing = dirHeader(1000);
  std::string hatched;
  std::vector<std::string> names;
  for (int i = 0; i < 950; ++i) {
    // Adding 1000 and dropping the first digit keeps the leading zeros: 7 becomes 1007, then F007.
    // Each name is thus four characters, and the four blanks added below fill the eight before the
    // dot.
    std::string name = "F" + std::to_string(1000 + i).substr(1);
    const bool open = std::find(unflagged.begin(), unflagged.end(), i) != unflagged.end();
    listing += dirEntry(name + "    .ZIP", "Entry " + name, open ? 0 : 1);
    names.push_back(name + ".ZIP");
    if (open) hatched += hatchLines(name + ".ZIP", "FILES1");
  }
  // The cut record must not count as an entry, hence 950 of 1000 in the closing line.
  listing += dirEntry("LAST    .ZIP", "Cut short").substr(0, 100);
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", listing);
  filesOnDisk(bbs, names);
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1000) + hatched +
                       "FILES1.DIR:  Listing ends after 950 of 1000 file(s)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchCalls().size(), unflagged.size());
}

// Unlike STATUS.DAT, where a directory ends the run with status 1, a listing that is a directory
// costs only its own area.
TEST(Spine, ListingThatIsADirectoryCannotBeOpened) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  bbs.tree.makeDir("c/BBS/DATA/FILES1.DIR");
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, startLines() + unableLine("FILES1"));
  EXPECT_EQ(r.status, 0);
}

// Bits 0 to 2 of the status word keep an entry back, silently; the others
// don't.
TEST(Spine, FlaggedEntriesArePassedOver) {
  // Bits 0 to 2 are tested alone and combined (3, 7). 8 and 0xFFF8 have only higher bits set and
  // must be hatched, while 0xFFFF shows that higher bits don't release an entry.
  const std::uint16_t flags[] = {0, 1, 2, 4, 3, 7, 8, 0xFFF8, 0xFFFF};
  std::string listing = dirHeader(static_cast<int>(std::size(flags)));
  std::vector<std::string> names;
  for (std::uint16_t f : flags) {
    std::string name = "F" + std::to_string(f);
    names.push_back(name + ".ZIP");
    // A 16-bit value has at most five decimal digits, so the name is at most six characters and
    // the padding count can't wrap below zero. F65528 gets two blanks.
    listing += dirEntry(name + std::string(8 - name.size(), ' ') + ".ZIP", "Flags", f);
  }
  Bbs bbs(HatchChoice::Either);
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", listing);
  filesOnDisk(bbs, names);
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 9) + hatchLines("F0.ZIP", "FILES1") +
                       hatchLines("F8.ZIP", "FILES1") + hatchLines("F65528.ZIP", "FILES1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchedFiles(), (std::vector<std::string>{"F0.ZIP", "F8.ZIP", "F65528.ZIP"}));
}

// A listing's names are checked right after compaction, before the
// duplicate list is read; control bytes are shown as '?'.
TEST(Spine, InvalidFileNamesAreReported) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", dirHeader(5) + dirEntry("..\\BOOT .INI", "Escape") +
                            dirEntry("*       .*  ", "Wild") +
                            dirRecordRaw(bbsTextRaw(9, "\x1B[2J .ZIP", 12), bbsText("Esc", 60)) +
                            dirEntry("        .ZIP", "No name") +
                            dirEntry("NEWTOOL .ZIP", "A new tool"));
  // Both spellings of the first bad name are in the duplicate list. Its message must appear all
  // the same, which shows that the name is checked before the list is consulted.
  bbs.dupList("FILES1", "..\\BOOT.INI\r\n..\\BOOT .INI\r\n");
  filesOnDisk(bbs, {"NEWTOOL.ZIP"});
  // This is where ..\BOOT .INI leads from C:\FILES\, so without the name check the file would be
  // found and hatched.
  bbs.tree.write("c/BOOT .INI", "boot");
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 5) +
                       "..\\BOOT .INI:  Invalid file name in FILES1.DIR\n" +
                       "*.*:  Invalid file name in FILES1.DIR\n" +
                       "?[2J.ZIP:  Invalid file name in FILES1.DIR\n" +
                       ".ZIP:  Invalid file name in FILES1.DIR\n" +
                       hatchLines("NEWTOOL.ZIP", "FILES1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchedFiles(), (std::vector<std::string>{"NEWTOOL.ZIP"}));
}

// Everything stored in lower case on disk is found by the names that the
// BBS and the sysop give in upper case.
TEST(Spine, FilesStoredInLowerCase) {
  Bbs bbs(HatchChoice::Either);
  // The upper-case originals have to go first, or the program could read them and the lower-case
  // copies would prove nothing.
  for (const char* name : {"STATUS.DAT", "TIC.CFG", "QV-BROOD.CFG"}) {
    fs::remove(bbs.tree.path(std::string("run/") + name));
  }
  bbs.tree.write("run/status.dat", statusDat("C:\\BBS\\DATA\\"));
  bbs.tree.write("run/tic.cfg", "STOPDUP C:\\DUPES\\\r\n");
  fs::remove_all(bbs.tree.path("c/BBS"));
  fs::remove_all(bbs.tree.path("c/DUPES"));
  bbs.tree.write("run/qv-brood.cfg", "FILES1\r\n");
  bbs.tree.write("c/bbs/data/files1.dir", dirHeader(2) + dirEntry("NEWTOOL .ZIP", "A new tool") +
                                              dirEntry("OLDTOOL .ZIP", "An old tool"));
  bbs.tree.write("c/bbs/data/uploads.dat",
                 uploadsRecord("FILES1", "C:\\FILES\\OLD\\", "C:\\FILES\\NEW\\"));
  // OLDTOOL.ZIP is listed and on disk, so only this duplicate list keeps it back. Were the list
  // not found under its lower-case name, a second hatch would show in the output.
  bbs.tree.write("c/dupes/files1.dup", "OLDTOOL.ZIP\r\n");
  bbs.tree.write("c/files/new/newtool.zip", "zip");
  bbs.tree.write("c/files/new/oldtool.zip", "zip");
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 2) + hatchLines("NEWTOOL.ZIP", "FILES1"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The days text is checked only when a file is about to be hatched.
TEST(Spine, NothingNewNeedsNoValidDays) {
  Bbs bbs;
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", dirHeader(1) + dirEntry("NEWTOOL .ZIP", "Held back", 1));
  filesOnDisk(bbs, {"NEWTOOL.ZIP"});
  // The one entry is flagged, so no hatch is due and "abc" must pass without a message, with
  // status 0.
  RunResult r = bbs.run({"TIC.CFG", "abc"});
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1));
  EXPECT_EQ(r.status, 0);
}

}  // namespace
