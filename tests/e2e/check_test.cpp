// qv-check on broken set-ups: each mistake of a new sysop gives its line and
// the status, and the tree is left exactly as it was (Bbs::runCheck).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

// One area FILES1 whose file NEW.ZIP is new and on disk in C:\FILES\, and
// whose duplicate list names OLD.ZIP: a set-up with nothing to report.
struct CheckBbs : Bbs {
  // The sound state that the cases below start from. Each of them spoils it in one or two places,
  // so what its run reports comes from that change. The duplicate list is written here because an
  // area without one has a warning of its own.
  CheckBbs() {
    addAreas(*this, {{"FILES1", {{"NEW.ZIP", "A new tool"}}}});
    dupList("FILES1", "OLD.ZIP\r\n");
  }
  // Joins strings and looks nothing up, so it also gives the host path of things that aren't
  // there, such as c("/BBS/DTA"). The argument must begin with its slash.
  std::string c(std::string_view rest) const { return tree.path("c") + std::string(rest); }
};

// Matches whole lines only: the text must stand at the start of the output or after a newline, and
// a newline must follow it. A finding with more words after the expected ones therefore fails, as
// does one inside a longer line.
bool hasLine(const std::string& out, const std::string& line) {
  return out.rfind(line + "\n", 0) == 0 || out.find("\n" + line + "\n") != std::string::npos;
}

// The search starts at size - 2 to step over the newline that ends the output. For
// "ok\nsummary\n", 11 characters, it starts at 9, finds the newline at 2 and returns "summary\n".
// With a single line nothing is found and the whole output is returned. The result keeps its
// newline, so a string compared with it whole must end in one too.
std::string lastLine(const std::string& out) {
  std::size_t start = out.rfind('\n', out.size() - 2);
  return out.substr(start == std::string::npos ? 0 : start + 1);
}

// The base for the broken set-ups: if this fails, their findings can't be put down to their own
// mistakes.
TEST(Check, SoundSetUpHasNothingToReport) {
  CheckBbs bbs;
  RunResult r = bbs.runCheck({"TIC.CFG", "0"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  // NEW.ZIP is the one file listed and isn't in the duplicate list, which names OLD.ZIP only:
  // hence 1 file and 1 to hand over.
  EXPECT_TRUE(hasLine(r.out, "ok      area FILES1: listing C:\\BBS\\DATA\\FILES1.DIR (host " +
                                 bbs.c("/BBS/DATA/FILES1.DIR") +
                                 "), 1 file(s), 1 to hand to HATCH"))
      << r.out;
  EXPECT_EQ(lastLine(r.out),
            "summary 0 problem(s), 0 warning(s); the next run would hand 1 file(s) to HATCH, 0 "
            "of them by the answer file\n");
}

// A host HATCH that lacks its execute bit is passed over like none at all.
constexpr const char* kNoHatch =
    "problem HATCH: none that can be started in the BBS directory or on PATH (a host "
    "program needs execute permission: chmod +x): every file would end in \"Bad command or "
    "file name\"";

// One mistake and what qv-check must say of it. The finding is a function, not a string, because
// many findings contain host paths below the temporary tree, known only once the case has its own
// CheckBbs.
struct Broken {
  const char* what;
  std::function<void(CheckBbs&)> breakIt;
  std::function<std::string(const CheckBbs&)> line;  // the finding, whole
  // The status of the whole run, not of this one finding: a row can expect a warning and still
  // have 1, when the same mistake leads to a problem elsewhere in the output.
  int status;
  // Rows that leave this out get the sound words. An empty list doesn't mean a call without words:
  // the test puts the configuration's host path and "0" in its place.
  std::vector<std::string> args = {"TIC.CFG", "0"};
};

// The rows are independent, each run on a fresh CheckBbs, so their order doesn't matter. A mistake
// may cause more findings than the one given here; the test looks for that one only.
const Broken kBroken[] = {
    {"no STATUS.DAT", [](CheckBbs& b) { fs::remove(b.tree.path("run/STATUS.DAT")); },
     [](const CheckBbs&) {
       return std::string(
           "problem STATUS.DAT: No such file or directory: run qv-check, like "
           "qv-brood, in the BBS directory, where STATUS.DAT lies");
     },
     1},
    {"STATUS.DAT too short",
     [](CheckBbs& b) {
       // The literal is split because a hex escape takes every hex digit that follows: in one
       // piece, the C of "C:" would be read as part of the number. The file is four bytes long.
       b.tree.write("run/STATUS.DAT",
                    "\x14"
                    "C:\\");
     },
     [](const CheckBbs&) {
       return std::string(
           "problem STATUS.DAT: not a valid status file (too short to hold the "
           "data directory): the run would stop at its start");
     },
     1},
    {"data directory on an unmapped drive",
     [](CheckBbs& b) { b.tree.write("run/STATUS.DAT", statusDat("E:\\BBS\\DATA\\")); },
     [](const CheckBbs&) {
       // No host path is named here, unlike in the rows with a missing directory: without a
       // mapping for E: there is none to give.
       return std::string(
           "problem STATUS.DAT: data directory E:\\BBS\\DATA\\: its drive E: is "
           "not mapped: set QVB_DRIVE_E to the host directory of that drive: no "
           "listing and no UPLOADS.DAT can be read, and no file is hatched");
     },
     1},
    {"drive mapped to a directory that is not there",
     [](CheckBbs& b) { b.env["QVB_DRIVE_C"] = b.tree.path("nothere"); },
     [](const CheckBbs& b) {
       // The variable is set but leads nowhere, so the advice is to check it, where the row before
       // says to set it. The finding names the mapped directory itself, not the data directory
       // below it.
       return "problem STATUS.DAT: data directory C:\\BBS\\DATA\\: its drive C: is mapped to " +
              b.tree.path("nothere") +
              ": No such file or directory: check QVB_DRIVE_C: no listing and no UPLOADS.DAT "
              "can be read, and no file is hatched";
     },
     1},
    {"data directory not there",
     [](CheckBbs& b) { b.tree.write("run/STATUS.DAT", statusDat("C:\\BBS\\DTA\\")); },
     [](const CheckBbs& b) {
       return "problem STATUS.DAT: data directory C:\\BBS\\DTA\\ (host " + b.c("/BBS/DTA") +
              "): No such file or directory: no listing and no UPLOADS.DAT can be read, and no "
              "file is hatched";
     },
     1},
    {"Tick configuration not there",
     [](CheckBbs&) {},
     [](const CheckBbs&) {
       // Nothing in the tree is broken: the mistake is in the words given to qv-check, at the end
       // of the row.
       return std::string(
           "problem Tick configuration NOWHERE.CFG: No such file or directory: "
           "the run would stop at its start");
     },
     1,
     {"NOWHERE.CFG", "0"}},
    {"Tick configuration given by its host path",
     [](CheckBbs&) {},
     [](const CheckBbs& b) {
       // The file named is the sound one and can be read, so this is a warning and the status
       // stays 0. Its path is known only at run time, which is why the row's list of words is
       // empty.
       return "warning Tick configuration " + b.tree.path("run/TIC.CFG") +
              ": a host path; HATCH gets it as it is, in its /C word: name it by its DOS path "
              "(C:\\MAILER\\TIC.CFG)";
     },
     0,
     {}},
    {"no STOPDUP line", [](CheckBbs& b) { b.tree.write("run/TIC.CFG", " STOPDUP C:\\DUPES\r\n"); },
     [](const CheckBbs&) {
       // The word is in the file, but a blank comes before it: only a line with STOPDUP in its
       // first column counts.
       return std::string(
           "problem Tick configuration TIC.CFG: no line starts with STOPDUP: the "
           "run would stop at its start");
     },
     1},
    {"STOPDUP directory not there",
     [](CheckBbs& b) { b.tree.write("run/TIC.CFG", "STOPDUP C:\\MAILER\\DUPES\\\r\n"); },
     [](const CheckBbs& b) {
       // The configuration's line ends in a backslash; the finding gives both the DOS and the host
       // path without it.
       return "problem STOPDUP directory C:\\MAILER\\DUPES (host " + b.c("/MAILER/DUPES") +
              "): No such file or directory: the run would stop at its start, since without it "
              "no area has a duplicate list and every file on disk would count as new";
     },
     1},
    {"STOPDUP directory on an unmapped drive",
     [](CheckBbs& b) { b.tree.write("run/TIC.CFG", "STOPDUP E:\\DUPES\r\n"); },
     [](const CheckBbs&) {
       return std::string(
           "problem STOPDUP directory E:\\DUPES: its drive E: is not mapped: set QVB_DRIVE_E to "
           "the host directory of that drive: the run would stop at its start, since without it "
           "no area has a duplicate list and every file on disk would count as new");
     },
     1},
    {"STOPDUP names a file",
     [](CheckBbs& b) {
       // Two files of the same name: this empty one only puts a file where a directory is
       // expected, and the one below is the configuration that is read.
       b.tree.write("c/MAILER/TIC.CFG", "");
       b.tree.write("run/TIC.CFG", "STOPDUP C:\\MAILER\\TIC.CFG\r\n");
     },
     [](const CheckBbs& b) {
       return "problem STOPDUP directory C:\\MAILER\\TIC.CFG (host " + b.c("/MAILER/TIC.CFG") +
              "): Not a directory: the run would stop at its start, since without it no area "
              "has a duplicate list and every file on disk would count as new";
     },
     1},
    {"STOPDUP with no directory", [](CheckBbs& b) { b.tree.write("run/TIC.CFG", "STOPDUP\r\n"); },
     [](const CheckBbs&) {
       // A warning and not a problem, since the run doesn't stop: it goes on with the root as the
       // directory, and an area whose list isn't found there has all its files on disk counted as
       // new.
       return std::string(
           "warning STOPDUP line names no directory: the duplicate lists are looked for in the "
           "root directory \\ (host /): unless they lie there, every file on disk counts as "
           "new; write their directory after STOPDUP");
     },
     0},
    {"no QV-BROOD.CFG", [](CheckBbs& b) { fs::remove(b.tree.path("run/QV-BROOD.CFG")); },
     [](const CheckBbs&) {
       return std::string(
           "problem QV-BROOD.CFG: No such file or directory: the area list must "
           "lie in the BBS directory; the run would stop at its start");
     },
     1},
    {"an empty line", [](CheckBbs& b) { b.areaList("FILES1\r\n\r\n"); },
     [](const CheckBbs&) {
       return std::string(
           "warning QV-BROOD.CFG line 2: empty: the run reads it as an area "
           "without a name (\"Reading .DIR\", \"Unable to open\")");
     },
     0},
    {"a blank after the name", [](CheckBbs& b) { b.areaList("FILES1 \r\n"); },
     [](const CheckBbs&) {
       // The name is kept with its blank, and the fixture has neither a listing nor a record for
       // "FILES1 ". That is why the status is 1 though this line is a warning.
       return std::string(
           "warning QV-BROOD.CFG line 1: \"FILES1 \" has blanks before or after "
           "the name: they count as part of it");
     },
     1},
    {"a name of 13", [](CheckBbs& b) { b.areaList("FILES1\r\nFILESFILES123\r\n"); },
     [](const CheckBbs&) {
       // FILES, FILES and 123 make 13 characters, one over the 12 that a name in UPLOADS.DAT can
       // have. The area has no listing here either, hence status 1.
       return std::string(
           "warning QV-BROOD.CFG line 2: \"FILESFILES123\" is longer than 12 "
           "characters: no area of UPLOADS.DAT can have that name");
     },
     1},
    {"a comment", [](CheckBbs& b) { b.areaList("# my areas\r\nFILES1\r\n"); },
     [](const CheckBbs&) {
       return std::string(
           "warning QV-BROOD.CFG line 1: \"# my areas\" looks like a comment, but "
           "QV-BROOD.CFG has none: the run takes it for an area's name");
     },
     1},
    {"no UPLOADS.DAT", [](CheckBbs& b) { fs::remove(b.tree.path("c/BBS/DATA/UPLOADS.DAT")); },
     [](const CheckBbs& b) {
       // The run needs UPLOADS.DAT only when a file is to be looked for on disk, so the finding
       // puts the stop there and not at the start.
       return "problem UPLOADS.DAT C:\\BBS\\DATA\\UPLOADS.DAT (host " +
              b.c("/BBS/DATA/UPLOADS.DAT") +
              "): No such file or directory: the run would stop at the first file that reaches "
              "the check on disk";
     },
     1},
    {"a listing that isn't there", [](CheckBbs& b) { b.areaList("FILES1\r\nFILES2\r\n"); },
     [](const CheckBbs& b) {
       // FILES1 stays sound beside it; one area that can't be read is enough for status 1.
       return "problem area FILES2: listing C:\\BBS\\DATA\\FILES2.DIR (host " +
              b.c("/BBS/DATA/FILES2.DIR") +
              "): No such file or directory: none of its files is hatched (\"Unable to open\")";
     },
     1},
    {"fewer records than the count",
     [](CheckBbs& b) { b.listing("FILES1", dirHeader(3) + dirEntry("NEW     .ZIP", "New")); },
     [](const CheckBbs& b) {
       // The header promises 3 entries and one follows. That one is still walked, so the area
       // isn't lost and the finding is a warning.
       return "warning area FILES1: listing C:\\BBS\\DATA\\FILES1.DIR (host " +
              b.c("/BBS/DATA/FILES1.DIR") +
              ") ends after 1 of its 3 file(s): the run walks the whole entries only";
     },
     0},
    {"an invalid file name",
     [](CheckBbs& b) {
       // The name field is padded to its 8 characters: BAD, the bar, the control character and
       // three blanks. The sound entry before it keeps the area in use.
       b.listing("FILES1", dirHeader(2) + dirEntry("NEW     .ZIP", "New") +
                               dirEntry("BAD|\x01   .ZIP", "Bad"));
     },
     [](const CheckBbs&) {
       // The control character is shown as a question mark and the padding is dropped, so the name
       // can be printed on one plain line.
       return std::string(
           "warning area FILES1: \"BAD|?.ZIP\" in FILES1.DIR is no DOS file "
           "name: the run passes it over");
     },
     0},
    {"the area spelt in another case", [](CheckBbs& b) { b.areaList("Files1\r\n"); },
     [](const CheckBbs&) {
       // Only the record's name is matched with its case. The finding gives the spelling found in
       // UPLOADS.DAT, so that the sysop can copy it.
       return std::string(
           "problem area Files1: UPLOADS.DAT spells it \"FILES1\": write it so in "
           "QV-BROOD.CFG, letter case included, or none of its files is hatched");
     },
     1},
    {"no record of the area",
     [](CheckBbs& b) { b.uploads(uploadsRecord("OTHER", "C:\\FILES\\", "C:\\FILES\\")); },
     [](const CheckBbs&) {
       return std::string(
           "problem area FILES1: no record in UPLOADS.DAT has this name: none of "
           "its files is hatched");
     },
     1},
    {"neither directory usable",
     [](CheckBbs& b) { b.uploads(uploadsRecord("FILES1", "C:\\NOWHERE\\", "E:\\UPLOAD\\")); },
     [](const CheckBbs& b) {
       return "problem area FILES1: neither directory can be used: E:\\UPLOAD\\: its drive E: "
              "is not mapped: set QVB_DRIVE_E to the host directory of that drive; "
              "C:\\NOWHERE\\ (host " +
              b.c("/NOWHERE") + "): No such file or directory: none of its files is found on disk";
     },
     1},
    {"one directory a file",
     [](CheckBbs& b) {
       b.tree.write("c/README", "");
       // The other directory of the record is still good, so files can be found and this is only a
       // warning. With both unusable, as in the row before, it is a problem.
       b.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\README\\"));
     },
     [](const CheckBbs& b) {
       return "warning area FILES1: directory C:\\README\\ (host " + b.c("/README") +
              ") names a file: its files are looked for in C:\\FILES\\ (host " + b.c("/FILES") +
              ") only";
     },
     0},
    {"no duplicate list", [](CheckBbs& b) { fs::remove(b.tree.path("c/DUPES/FILES1.DUP")); },
     [](const CheckBbs& b) {
       return "warning area FILES1: no duplicate list C:\\DUPES\\FILES1.DUP (host " +
              b.c("/DUPES/FILES1.DUP") +
              "): all 1 file(s) of it found on disk would be hatched (right for a new area)";
     },
     0},
    {"a duplicate list that can't be read",
     [](CheckBbs& b) {
       // A directory in the list's place can't be read by root either, where taking away the read
       // permission would not stop root. The list has to go first, as both have the same name.
       fs::remove(b.tree.path("c/DUPES/FILES1.DUP"));
       b.tree.makeDir("c/DUPES/FILES1.DUP");
     },
     [](const CheckBbs& b) {
       return "problem area FILES1: duplicate list C:\\DUPES\\FILES1.DUP (host " +
              b.c("/DUPES/FILES1.DUP") + "): Is a directory: none of its files is hatched";
     },
     1},
    {"a duplicate list's path too long",
     [](CheckBbs& b) {
       // The DOS path of the list comes to 3 + 114 + 11 = 128 characters: "C:\", the directory and
       // "\FILES1.DUP". The directory is really made on the host, so the finding is about the
       // length and not about something missing.
       b.tree.makeDir("c/" + std::string(114, 'D'));
       b.tree.write("run/TIC.CFG", "STOPDUP C:\\" + std::string(114, 'D') + "\r\n");
     },
     [](const CheckBbs& b) {
       const std::string path = "C:\\" + std::string(114, 'D') + "\\FILES1.DUP";
       return "problem area FILES1: duplicate list " + path + " (host " +
              b.c("/" + std::string(114, 'D') + "/FILES1.DUP") +
              "): File name too long: none of its files is hatched";
     },
     1},
    {"a Ctrl-Z inside the duplicate list",
     [](CheckBbs& b) { b.dupList("FILES1", "OLD.ZIP\r\n\x1aNEW.ZIP\r\n"); },
     [](const CheckBbs& b) {
       // "OLD.ZIP" and its line end take bytes 0 to 8, so the Ctrl-Z is at 9, counted from 0.
       // NEW.ZIP stands after it and so still counts as new.
       return "warning area FILES1: duplicate list C:\\DUPES\\FILES1.DUP (host " +
              b.c("/DUPES/FILES1.DUP") +
              ") has a Ctrl-Z at byte 9 and lines after it, which are never read: the files they "
              "name are hatched again";
     },
     0},
    {"COMSPEC not set", [](CheckBbs& b) { b.env.erase("COMSPEC"); },
     [](const CheckBbs&) {
       return std::string(
           "problem COMSPEC is not set: every file would end in \"Unable to "
           "execute HATCH\"; set it to qv-command");
     },
     1},
    {"COMSPEC empty", [](CheckBbs& b) { b.env["COMSPEC"] = ""; },
     [](const CheckBbs&) {
       // Set but empty is told apart from not set, though both end the same way for every file.
       return std::string(
           "problem COMSPEC is empty: every file would end in \"Unable to execute "
           "HATCH\"; set it to qv-command");
     },
     1},
    {"COMSPEC naming no program", [](CheckBbs& b) { b.env["COMSPEC"] = "D:\\NOPE.COM"; },
     [](const CheckBbs&) {
       return std::string(
           "problem COMSPEC D:\\NOPE.COM names no program: every file would end "
           "in \"Unable to execute HATCH\"; set it to qv-command");
     },
     1},
    {"no HATCH", [](CheckBbs& b) { b.env["PATH"] = "/usr/bin:/bin"; },
     [](const CheckBbs&) { return std::string(kNoHatch); }, 1},
    {"a host HATCH without execute permission",
     [](CheckBbs& b) { ::chmod(b.tree.path("bin/HATCH.EXE").c_str(), 0644); },
     [](const CheckBbs&) { return std::string(kNoHatch); }, 1},
    {"a DOS HATCH.EXE under DOSBox",
     [](CheckBbs& b) {
       // The letters MZ at its start are what marks a file as a DOS program; nothing behind them
       // is needed for this finding.
       b.tree.write("bin/HATCH.EXE", "MZ\x90");
       ::chmod(b.tree.path("bin/HATCH.EXE").c_str(), 0644);  // a DOS tree has no execute bits
       b.env["QVB_DOSBOX"] = "/bin/true";
       // The BBS directory, run below the tree's root, lies outside the tree's C: drive. Mapping
       // E: to the root gives it the DOS name E:\RUN that the finding shows; the next row leaves
       // this out and gets a problem.
       b.env["QVB_DRIVE_E"] = b.tree.root;
     },
     [](const CheckBbs& b) {
       return "ok      HATCH: " + b.tree.path("bin") +
              "/HATCH.EXE, a DOS program, runs under DOSBox /bin/true as D:\\HATCH.EXE in "
              "E:\\RUN";
     },
     0},
    {"a DOS HATCH.EXE on no mapped drive",
     [](CheckBbs& b) {
       // Put in the BBS directory, it is found before the HATCH.EXE in bin. The search ends with
       // it: that it can't be run doesn't send the interpreter on to the other one.
       b.tree.write("run/HATCH.EXE", "MZ\x90");
       b.env["QVB_DOSBOX"] = "/bin/true";
     },
     [](const CheckBbs& b) {
       return "problem HATCH: the interpreter finds ./HATCH.EXE, a DOS program, and can't run "
              "it: the program " +
              b.tree.path("run") +
              "/HATCH.EXE lies on no drive that a QVB_DRIVE_ variable maps (\"Cannot run "
              "HATCH.EXE\" for every file)";
     },
     1},
    {"a DOS HATCH.EXE and no DOSBox",
     [](CheckBbs& b) {
       b.tree.write("run/HATCH.EXE", "MZ\x90");
       b.env["QVB_DOSBOX"] = "/nonexistent/dosbox";
     },
     [](const CheckBbs&) {
       // A DOSBox that is named but can't be started is reported with the path as it was given.
       return std::string(
           "problem HATCH: the interpreter finds ./HATCH.EXE, a DOS program, and can't run it: "
           "QVB_DOSBOX names no program that can be started: /nonexistent/dosbox (\"Cannot "
           "run HATCH.EXE\" for every file)");
     },
     1},
    {"a HATCH.EXE in the BBS directory that is no program",
     [](CheckBbs& b) { b.tree.write("run/hatch.exe", "not a program"); },
     [](const CheckBbs& b) {
       // The file has neither execute permission nor the MZ of a DOS program, so the search goes
       // on along PATH. This differs from the two rows above, where a DOS program that can't be
       // run ends it. HATCH is still found, hence status 0.
       return "warning HATCH: ./hatch.exe in the BBS directory is passed over: " +
              b.tree.path("bin") +
              "/HATCH.EXE runs (only a file that the host can execute or a DOS program counts, "
              "and a HATCH.EXE anywhere comes before a HATCH)";
     },
     0},
    {"an answer file left over", [](CheckBbs& b) { b.tree.write("run/QV-BROOD.$$$", "0\r\nx"); },
     [](const CheckBbs&) {
       return std::string(
           "warning QV-BROOD.$$$ is in the BBS directory: a run is going on, or "
           "one was killed (the next run deletes it)");
     },
     0},
    {"a Tick configuration path so long that no file's command fits",
     [](CheckBbs& b) {
       // A copy of the sound configuration, so that only the length of its path is wrong. Given as
       // 80 letters and "\TIC.CFG", it takes 88 of the 126 characters that a DOS command line can
       // have.
       b.tree.write("run/" + std::string(80, 'T') + "/TIC.CFG", b.tree.read("run/TIC.CFG"));
     },
     [](const CheckBbs&) {
       return std::string(
           "warning area FILES1: NEW.ZIP: HATCH would not be run for it: even the "
           "long form's command line is over DOS's 126 characters (\"Command line too long "
           "for HATCH\"): a shorter Tick configuration path leaves room");
     },
     0,
     {std::string(80, 'T') + "\\TIC.CFG", "0"}},
    {"days not a number",
     [](CheckBbs&) {},
     [](const CheckBbs&) {
       // "abc" has no digit to start from. The row below, "7d", is read as 7 and is no finding, so
       // the check is on the leading number only.
       return std::string(
           "problem days \"abc\" is not an integer: the run would stop at the "
           "first file it hands to HATCH");
     },
     1,
     {"TIC.CFG", "abc"}},
    {"days read from their start",
     [](CheckBbs&) {},
     [](const CheckBbs&) { return std::string("ok      days \"7d\": read as 7"); },
     0,
     {"TIC.CFG", "7d"}},
};

TEST(Check, EachMistakeHasItsFinding) {
  for (const Broken& b : kBroken) {
    CheckBbs bbs;
    b.breakIt(bbs);
    // A copy, since the table is const and the empty list of the host path row has to be filled in
    // for this tree.
    std::vector<std::string> args = b.args;
    if (args.empty()) args = {bbs.tree.path("run/TIC.CFG"), "0"};
    RunResult r = bbs.runCheck(args);
    // The finding is built after the run, from the same tree, so its host paths are those that
    // qv-check saw.
    EXPECT_TRUE(hasLine(r.out, b.line(bbs))) << b.what << ":\n" << r.out;
    EXPECT_EQ(r.status, b.status) << b.what << ":\n" << r.out;
    EXPECT_EQ(r.err, "") << b.what;
    // The summary comes last for every mistake, even for those that would stop the run at its
    // start: qv-check goes on to its end.
    EXPECT_EQ(lastLine(r.out).rfind("summary ", 0), 0u) << b.what;
  }
}

// Root may write anywhere: the check is then made as an unprivileged user.
TEST(Check, BbsDirectoryNotWritable) {
  // The tree's root is opened for others, so that another user can reach the BBS directory, which
  // is left readable but not writable. Its write permission comes back after the run: without it a
  // plain user can't delete what is in the directory.
  CheckBbs bbs;
  ::chmod(bbs.tree.root.c_str(), 0755);
  ::chmod(bbs.runDir().c_str(), 0555);
  RunResult r;
  if (::getuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop root with";
    // Dropping the supplementary groups matters too, as one of root's could still give access. The
    // program is started directly here, not by runCheck, because setpriv has to stand before it.
    r = runProgram("/usr/bin/setpriv",
                   {"--reuid=65534", "--regid=65534", "--clear-groups", QVB_CHECK, "TIC.CFG", "0"},
                   bbs.runDir(), bbs.env);
  } else {
    r = bbs.runCheck({"TIC.CFG", "0"});
  }
  ::chmod(bbs.runDir().c_str(), 0755);
  EXPECT_TRUE(hasLine(r.out,
                      "problem BBS directory: not writable: the answer file QV-BROOD.$$$ can't be "
                      "written there, and the run would stop at the first file that goes to "
                      "HATCH by it"))
      << r.out;
  EXPECT_EQ(r.status, 1);
}

TEST(Check, QuietLeavesOutTheOkLines) {
  CheckBbs bbs;
  // One warning is made on purpose: on the sound set-up, the quiet output would be the summary
  // alone and wouldn't show that findings stay.
  fs::remove(bbs.tree.path("c/DUPES/FILES1.DUP"));
  RunResult r = bbs.runCheck({"--quiet", "TIC.CFG", "0"});
  // The whole output is compared, so a single ok line left in it would fail the test.
  EXPECT_EQ(r.out, "warning area FILES1: no duplicate list C:\\DUPES\\FILES1.DUP (host " +
                       bbs.c("/DUPES/FILES1.DUP") +
                       "): all 1 file(s) of it found on disk would be hatched (right for a new "
                       "area)\nsummary 0 problem(s), 1 warning(s); the next run would hand 1 "
                       "file(s) to HATCH, 0 of them by the answer file\n");
  EXPECT_EQ(r.status, 0);
}

// The summary's second half depends on how far the next run would get: not to its first area, to
// its first new file, or not foreseeable because UPLOADS.DAT is missing.
TEST(Check, SummarySaysWhereTheRunWouldStop) {
  struct Case {
    const char* what;
    std::function<void(CheckBbs&)> breakIt;
    std::string days;
    std::string tail;  // of the summary line
  } cases[] = {
      {"at its start", [](CheckBbs& b) { b.tree.write("run/TIC.CFG", "; none\r\n"); }, "0",
       "the next run would stop before it walks any area"},
      {"at its first file", [](CheckBbs&) {}, "abc",
       "the next run would stop at the first of its 1 new file(s)"},
      {"not known", [](CheckBbs& b) { fs::remove(b.tree.path("c/BBS/DATA/UPLOADS.DAT")); }, "0",
       "what the next run would hatch can't be told yet"},
  };
  for (const Case& c : cases) {
    CheckBbs bbs;
    c.breakIt(bbs);
    RunResult r = bbs.runCheck({"--quiet", "TIC.CFG", c.days});
    // The counts are fixed for all the cases: a case added here must cause exactly one problem and
    // no warning.
    EXPECT_EQ(lastLine(r.out), "summary 1 problem(s), 0 warning(s); " + c.tail + "\n") << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
  }
}

TEST(Check, WrongWordsGiveTheUsage) {
  // No words, one too few, one too many, and the right two behind an option that doesn't exist.
  const std::vector<std::string> wrong[] = {
      {}, {"TIC.CFG"}, {"TIC.CFG", "0", "1"}, {"--plain", "TIC.CFG", "0"}};
  for (const auto& args : wrong) {
    CheckBbs bbs;
    RunResult r = bbs.runCheck(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: qv-check [--plan] [--quiet] TICK_CFG DAYS\n");
    // 2 is kept for a wrong call; a check that was made ends with 0 or 1, by what it found.
    EXPECT_EQ(r.status, 2);
  }
  CheckBbs bbs;
  // Help that was asked for goes to the standard output with status 0, while the same usage line
  // after a wrong call goes to the error output.
  RunResult help = bbs.runCheck({"--help"});
  EXPECT_EQ(help.out.rfind("Usage: qv-check [--plan] [--quiet] TICK_CFG DAYS\n", 0), 0u);
  EXPECT_NE(help.out.find("The plan assumes that no HATCH run changes"), std::string::npos);
  EXPECT_EQ(help.status, 0);
}

}  // namespace
