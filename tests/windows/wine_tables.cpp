// The Windows executable under Wine, with Wine's own cmd.exe as COMSPEC and
// the Windows stand-in HATCH.EXE found through WINEPATH. Each BBS is written
// once and run by both builds: the Linux one (qv-command, the POSIX fake
// HATCH) and the Windows one. Where the two platforms differ by design the
// case says so; everywhere else the Windows run must give the Linux run's
// bytes.
//
// Environment (set by the CI step): WINEPREFIX, QVB_WINE (the wine program),
// QVB_WIN_BROOD (qv-brood.exe), QVB_WIN_HATCH (the Windows HATCH.EXE) and
// QVB_DBCS_LOCPATH (a LOCPATH holding ja_JP.UTF-8). The tables may run in
// several shards at once over the one prefix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

std::string requiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set";
    return {};
  }
  return value;
}

// A host path as Wine's drive Z: shows it.
std::string onDriveZ(const std::string& hostPath) {
  std::string out = "Z:" + hostPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string withCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += " " + w;
  return out;
}

std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The command tails that the Windows HATCH recorded, in order.
std::vector<std::string> recordedTails(const std::string& logPath) {
  std::vector<std::string> tails;
  std::ifstream f(logPath, std::ios::binary);
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("TAIL ", 0) == 0) tails.push_back(line.substr(5));
  }
  return tails;
}

// Wine's drive Q: for the whole run: this directory, mapped once before the
// first test. Each BBS gets a directory of its own in it, never used again,
// so a Wine program still running from an earlier test (or from another
// shard of the tables) can never find a later test's files under its drive.
std::string driveQRoot() { return requiredEnv("WINEPREFIX") + "/qvb-drive-q"; }

void mapDriveQ() {
  const std::string root = driveQRoot();
  const std::string drive = requiredEnv("WINEPREFIX") + "/dosdevices/q:";
  fs::create_directories(root);
  std::error_code ec;
  fs::create_directory_symlink(root, drive, ec);
  if (fs::read_symlink(drive, ec) != root) {
    std::fprintf(stderr, "%s is mapped elsewhere\n", drive.c_str());
    std::exit(1);
  }
}

// The tree's c/ as a new directory of drive Q:: "Q:\T0001\".
std::string newDirectoryOnQ(const std::string& target) {
  static int next = 0;
  for (;;) {
    char name[16];
    std::snprintf(name, sizeof name, "T%04d", ++next);
    std::error_code ec;
    fs::create_directory_symlink(target, driveQRoot() + "/" + name, ec);
    if (!ec) return std::string("Q:\\") + name + "\\";
  }
}

// The COMSPEC that Wine sets for its programs.
constexpr std::string_view kWineComspec = "C:\\windows\\system32\\cmd.exe";

// A BBS on drive Q: for both builds, in a directory of its own there that
// is the tree's c/: Q: is the same directory through QVB_DRIVE_Q on Linux
// and through Wine's dosdevices on Windows.
struct WineBbs : Bbs {
  const std::string onQ = newDirectoryOnQ(tree.path("c"));
  // Wine sets COMSPEC itself, over the host's value: another one is set by
  // cmd.exe, which then starts qv-brood.exe.
  std::string winComspec;
  // More environment for the Windows run only (a locale, say).
  std::map<std::string, std::string> winEnv;

  WineBbs() {
    // The Linux run's COMSPEC is Wine's to the letter, so both measure the
    // same command line: C: is the tree's bin/lin/, its cmd.exe qv-command.
    tree.makeDir("bin/lin/windows/system32");
    fs::create_symlink(QVB_COMMAND, tree.path("bin/lin/windows/system32/cmd.exe"));
    env["QVB_DRIVE_C"] = tree.path("bin/lin");
    env["COMSPEC"] = std::string(kWineComspec);
    tree.write("run/STATUS.DAT", statusDat(q("BBS\\DATA\\")));
    tree.write("run/TIC.CFG", "; Tick configuration\r\nSTOPDUP " + q("DUPES\\") + "\r\n");
    env["QVB_DRIVE_Q"] = driveQRoot();
    tree.makeDir("bin/win");
    fs::copy_file(requiredEnv("QVB_WIN_HATCH"), tree.path("bin/win/HATCH.EXE"));
    // Run by any injected "INJECT": it leaves a marker that must never appear.
    tree.write("bin/win/INJECT.BAT",
               "@echo injected> " + onDriveZ(tree.path("bin/INJECTED")) + "\r\n");
  }

  // A DOS path of this BBS: `rest` below its directory on Q:.
  std::string q(std::string_view rest) const { return onQ + std::string(rest); }

  // One area FILES1 whose files lie in the tree's c/FILES/NEW/.
  void oneArea(const std::string& entries, int count) const {
    areaList("FILES1\r\n");
    listing("FILES1", dirHeader(count) + entries);
    uploads(uploadsRecord("FILES1", q("FILES\\OLD\\"), q("FILES\\NEW\\")));
  }

  // The environment of a Wine program: Wine's own, and the fake HATCH's.
  std::map<std::string, std::string> wineEnv() const {
    const std::string prefix = requiredEnv("WINEPREFIX");
    std::map<std::string, std::string> e{
        {"WINEPREFIX", prefix},
        {"WINEDEBUG", "-all"},
        {"LANG", "C.UTF-8"},  // host file names in UTF-8
        {"HOME", std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root"},
        {"PATH", "/usr/bin:/bin"},
        {"WINEPATH", onDriveZ(tree.path("bin/win"))},
        {"FAKE_HATCH_LOG", onDriveZ(tree.path("bin/win.log"))}};
    // Wine finds the server of its prefix under TMPDIR.
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr) e["TMPDIR"] = tmp;
    for (const char* name : {"FAKE_HATCH_CODES", "FAKE_HATCH_WAIT"}) {
      if (env.count(name) != 0) e[name] = env.at(name);
    }
    for (const auto& [name, value] : winEnv) e[name] = value;
    return e;
  }

  // Runs a Wine program (its Windows name and words) in the run directory.
  RunResult runWine(const std::vector<std::string>& words) const {
    return qvbtest::runProgram(requiredEnv("QVB_WINE"), words, runDir(), wineEnv());
  }

  // The words that start qv-brood.exe, or the Windows program named, under
  // Wine with `args`.
  std::vector<std::string> windowsWords(const std::vector<std::string>& args,
                                        const std::string& program = {}) const {
    std::vector<std::string> words{program.empty() ? requiredEnv("QVB_WIN_BROOD") : program};
    words.insert(words.end(), args.begin(), args.end());
    if (!winComspec.empty()) {
      // cmd.exe takes a blank in the build's path as the name's end: this
      // run's qv-brood.exe goes by a copy in the tree.
      if (!tree.exists("bin/win/QV-BROOD.EXE")) {
        fs::copy_file(words[0], tree.path("bin/win/QV-BROOD.EXE"));
      }
      std::string line =
          "set COMSPEC=" + winComspec + "&& " + onDriveZ(tree.path("bin/win/QV-BROOD.EXE"));
      for (const std::string& a : args) line += " " + a;
      words = {"cmd", "/C", line};
    }
    return words;
  }

  // Runs qv-brood.exe, or the Windows program named.
  RunResult runWindows(const std::vector<std::string>& args,
                       const std::string& program = {}) const {
    auto before = tree.snapshot();
    RunResult r = runWine(windowsWords(args, program));
    auto after = tree.snapshot();
    for (const std::string& name : mayChange) {
      before.erase(name);
      after.erase(name);
    }
    EXPECT_EQ(before, after) << "an input file was changed by the Windows run";
    EXPECT_FALSE(tree.exists("run/QV-BROOD.$$$"));
    EXPECT_FALSE(tree.exists("bin/INJECTED")) << "an injected command ran";
    return r;
  }
  RunResult runWindows() const { return runWindows({tickConfig, "0"}); }
  std::vector<HatchCall> windowsCalls() const { return readHatchLog(tree.path("bin/win.log")); }
  std::vector<std::string> windowsTails() const { return recordedTails(tree.path("bin/win.log")); }
};

// The words HATCH's C runtime on Windows gives for the Linux build's words:
// the same, but the description's /D word split at its blanks, as HATCH
// splits it on DOS.
std::vector<std::string> splitAsOnDos(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const std::string& w : words) {
    if (w.rfind("/D", 0) != 0) {
      out.push_back(w);
      continue;
    }
    for (std::size_t at = 0; at < w.size();) {
      const std::size_t end = std::min(w.find_first_of(" \t", at), w.size());
      if (end > at) out.push_back(w.substr(at, end - at));
      at = end + 1;
    }
  }
  return out;
}

bool blankInANamedWord(const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (w.rfind("/D", 0) != 0 && w.find_first_of(" \t") != std::string::npos) return true;
  }
  return false;
}

// Runs both builds and checks that the Windows run gave the Linux run's
// bytes: console output with CR LF line ends, the same status, the same
// HATCH runs. HATCH on Windows gets one command line, which its C runtime
// splits: the words must be the Linux ones, the description split at its
// blanks as on DOS, and where no other word holds a blank (to be quoted)
// the tail must be the Linux words joined by blanks. cmd.exe's ECHO keeps
// the blank before the pipe, so the short form's input has it.
RunResult expectSameAsLinux(WineBbs& bbs, const std::vector<std::string>& args) {
  RunResult lin = bbs.run(args);
  RunResult win = bbs.runWindows(args);
  EXPECT_EQ(win.out, withCrLf(lin.out));
  EXPECT_EQ(win.err, withCrLf(lin.err));
  EXPECT_EQ(win.status, lin.status);
  auto linCalls = bbs.hatchCalls();
  auto winCalls = bbs.windowsCalls();
  auto tails = bbs.windowsTails();
  EXPECT_EQ(winCalls.size(), linCalls.size());
  EXPECT_EQ(tails.size(), linCalls.size());
  for (std::size_t i = 0; i < linCalls.size() && i < winCalls.size() && i < tails.size(); ++i) {
    SCOPED_TRACE("HATCH call " + std::to_string(i));
    EXPECT_EQ(winCalls[i].args, splitAsOnDos(linCalls[i].args));
    if (!blankInANamedWord(linCalls[i].args)) {
      EXPECT_EQ(withoutTrailingBlanks(tails[i]), joined(linCalls[i].args));
    }
    EXPECT_EQ(winCalls[i].answerFileExisted, linCalls[i].answerFileExisted);
    std::string input = linCalls[i].input;
    if (!linCalls[i].answerFileExisted && input.size() >= 2) input.insert(input.size() - 2, " ");
    EXPECT_EQ(winCalls[i].input, input);
  }
  return win;
}

std::string longText(std::size_t size) {
  std::string out;
  while (out.size() < size) out += "word ";
  out.resize(size);
  if (out.back() == ' ') out.back() = 'x';
  return out;
}

// --- the same bytes as the Linux build --------------------------------------

struct SameCase {
  const char* name;
  void (*setUp)(WineBbs&);
  std::vector<std::string> args;
  const char* shows;  // in the output, to show the case reached what it is named for
};

const SameCase kSameCases[] = {
    {"DeviceInPlaceOfAnInputIsNoRegularFile",
     [](WineBbs& b) {
       fs::remove(b.tree.path("run/QV-BROOD.CFG"));
       fs::create_symlink("/dev/zero", b.tree.path("run/QV-BROOD.CFG"));
     },
     {"TIC.CFG", "0"},
     "QV-BROOD.CFG: Not a regular file"},
    {"ShortForm",
     [](WineBbs& b) {
       b.oneArea(dirEntry("NEWTOOL .ZIP", "A new tool"), 1);
       b.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
     },
     {"TIC.CFG", "0"},
     "NEWTOOL.ZIP:  Executing HATCH to process"},
    {"FilesFoundInEitherLetterCase",
     [](WineBbs& b) {
       b.areaList("FILES1\r\n");
       b.listing("FILES1", dirHeader(3) + dirEntry("NEWTOOL .ZIP", "Lower case on disk") +
                               dirEntry("OLDTOOL .ZIP", "In the duplicate list") +
                               dirEntry("README  .   ", "No extension"));
       b.uploads(uploadsRecord("FILES1", b.q("FILES\\OLD\\"), b.q("FILES\\NEW\\")));
       b.tree.write("c/files/new/newtool.zip", "zip");
       b.tree.write("c/files/new/oldtool.zip", "zip");
       b.tree.write("c/files/old/readme", "text");
       b.tree.write("c/dupes/files1.dup", "OLDTOOL.ZIP 12-01-91\r\n");
     },
     {"tic.cfg", "0"},
     "Now Processing README.  "},
    {"DescriptionWithPipeGoesByTheAnswerFile",
     [](WineBbs& b) {
       b.oneArea(dirEntry("NEWTOOL .ZIP", "In | out <and> more"), 1);
       b.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
     },
     {"TIC.CFG", "7 days"},
     "(Using alternative execution procedure)"},
    {"LongDescriptionGoesByTheAnswerFile",
     [](WineBbs& b) {
       b.oneArea(dirEntry("NEWTOOL .ZIP", longText(60)), 1);
       b.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
     },
     {"TIC.CFG", "0"},
     "Command line exceeding 128 characters."},
    {"DefaultDescriptionAndDaysText",
     [](WineBbs& b) {
       b.oneArea(dirEntry("NEWTOOL .ZIP", "   "), 1);
       b.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
     },
     {"TIC.CFG", "7 days"},
     "NEWTOOL.ZIP:  No description available"},
    {"HatchCodes",
     [](WineBbs& b) {
       std::string entries;
       for (char c = 'A'; c <= 'H'; ++c) {
         entries += dirEntry(std::string(1, c) + "       .ZIP", std::string("File ") + c);
         b.tree.write(std::string("c/FILES/NEW/") + c + ".ZIP", "zip");
       }
       b.oneArea(entries, 8);
       b.env["FAKE_HATCH_CODES"] = "0,1,2,3,4,5,6,9";
     },
     {"TIC.CFG", "0"},
     "HATCH:  Processing Error"},
    {"LongFormTailTooLong",
     [](WineBbs& b) {
       b.oneArea(dirEntry("NEWTOOL .ZIP", "A new tool"), 1);
       b.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
       b.tree.write("run/" + std::string(45, 'D') + "/" + std::string(45, 'E') + "/TIC.CFG",
                    "STOPDUP " + b.q("DUPES\\") + "\r\n");
     },
     {std::string(45, 'D') + "\\" + std::string(45, 'E') + "\\TIC.CFG", "0"},
     "Command line too long for HATCH"},
    {"ErrorReports",
     [](WineBbs& b) {
       b.areaList("NOSUCH\r\nFILES1\r\n");
       b.listing("FILES1", dirHeader(1) + dirEntry("NEWTOOL .ZIP", "A new tool"));
       ::unlink(b.tree.path("c/BBS/DATA/UPLOADS.DAT").c_str());
     },
     {"TIC.CFG", "0"},
     "UPLOADS.DAT: No such file or directory"},
    {"AreaListThatIsADirectory",
     [](WineBbs& b) {
       ::unlink(b.tree.path("run/QV-BROOD.CFG").c_str());
       b.tree.makeDir("run/QV-BROOD.CFG");
     },
     {"TIC.CFG", "0"},
     "QV-BROOD.CFG: Is a directory"},
    {"FormedPathOver127Characters",
     [](WineBbs& b) {
       // The listing's path is 127 characters long, UPLOADS.DAT's 128.
       const std::string dir = std::string(127 - 10 - 1 - b.q("").size(), 'D');
       std::string status = statusDat("");
       const std::string dataPath = b.q(dir + "\\");
       status[0] = static_cast<char>(dataPath.size());
       status.replace(1, dataPath.size(), dataPath);
       b.tree.write("run/STATUS.DAT", status);
       b.areaList("FILES1\r\n");
       b.tree.write("c/" + dir + "/FILES1.DIR",
                    dirHeader(1) + dirEntry("NEWTOOL .ZIP", "A new tool"));
       b.tree.write("c/" + dir + "/UPLOADS.DAT", "");
     },
     {"TIC.CFG", "0"},
     "UPLOADS.DAT: File name too long"},
    {"MissingStatusFile",
     [](WineBbs& b) { ::unlink(b.tree.path("run/STATUS.DAT").c_str()); },
     {"TIC.CFG", "0"},
     "STATUS.DAT: No such file or directory"},
    {"DosDeviceNames",
     [](WineBbs& b) {
       b.oneArea(dirEntry("NUL     .ZIP", "Null") + dirEntry("CON     .   ", "Console") +
                     dirEntry("LPT1    .   ", "Printer") + dirEntry("COM1    .LZH", "Serial") +
                     dirEntry("PRN     .DOC", "Printer") + dirEntry("CONIN$  .   ", "Input") +
                     dirEntry("NEWTOOL .ZIP", "A new tool"),
                 7);
       b.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
     },
     {"TIC.CFG", "0"},
     "CONIN$.:  Invalid file name in FILES1.DIR"},
    // A Tick path and an area name with blanks, in both forms: a word
    // each for HATCH.
    {"BlanksInTickPathAndAreaName",
     [](WineBbs& b) {
       b.areaList("MY AREA\r\n");
       b.listing("MY AREA", dirHeader(2) + dirEntry("NEWTOOL .ZIP", "A new tool") +
                                dirEntry("TOOLTWO .ZIP", "In | out"));
       b.uploads(uploadsRecord("MY AREA", b.q("FILES\\OLD\\"), b.q("FILES\\NEW\\")));
       b.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
       b.tree.write("c/FILES/NEW/TOOLTWO.ZIP", "zip");
       b.tree.write("run/MY TICK/TIC.CFG", "STOPDUP " + b.q("DUPES\\") + "\r\n");
     },
     {"MY TICK\\TIC.CFG", "7 days"},
     "TOOLTWO.ZIP:  (Using alternative execution procedure)"},
    {"DaysNotAnInteger",
     [](WineBbs& b) {
       b.oneArea(dirEntry("NEWTOOL .ZIP", "A new tool"), 1);
       b.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
     },
     {"TIC.CFG", "00"},
     "\"00\" is not an integer."},
};

void PrintTo(const SameCase& c, std::ostream* os) { *os << c.name; }

class SameAsLinux : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameAsLinux, GivesTheLinuxBytes) {
  WineBbs bbs;
  GetParam().setUp(bbs);
  RunResult win = expectSameAsLinux(bbs, GetParam().args);
  EXPECT_NE((win.out + win.err).find(GetParam().shows), std::string::npos) << GetParam().shows;
}

INSTANTIATE_TEST_SUITE_P(Wine, SameAsLinux, ::testing::ValuesIn(kSameCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A name that Windows would answer under another one (trailing dots, an
// 8.3 short name) is found only where the Linux build finds it: else it
// gets past the duplicate list and is hatched twice.
TEST(Wine, NamesAreFoundOnlyUnderTheirOwnName) {
  WineBbs bbs;
  // Wine's short name of LONGFILENAME.ZIP.
  const std::string alias = "LONG~SVD.ZIP";
  bbs.oneArea(dirEntry("FOO.ZIP.", "Dot") + dirEntry("FOO.ZIP..", "Dots") +
                  dirEntry("README..", "Dots") + dirEntry(alias, "Short name"),
              4);
  bbs.dupList("FILES1", "FOO.ZIP 12-01-91\r\nREADME. 12-01-91\r\n");
  bbs.tree.write("c/FILES/NEW/FOO.ZIP", "zip");
  bbs.tree.write("c/FILES/NEW/README", "text");
  bbs.tree.write("c/FILES/NEW/LONGFILENAME.ZIP", "long");
  // Wine does answer to the alias: the case shows what it is named for.
  RunResult typed = bbs.runWine({"cmd", "/C", "type", bbs.q("FILES\\NEW\\" + alias)});
  ASSERT_EQ(typed.out, "long") << "Wine's short name of LONGFILENAME.ZIP is not " << alias;
  expectSameAsLinux(bbs, {"TIC.CFG", "0"});
  EXPECT_EQ(bbs.windowsCalls().size(), 0u);
}

TEST(Wine, UnstartableInterpreterIsReported) {
  WineBbs bbs;
  bbs.oneArea(dirEntry("NEWTOOL .ZIP", "A new tool") + dirEntry("TOOLTWO .ZIP", "a | b"), 2);
  bbs.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
  bbs.tree.write("c/FILES/NEW/TOOLTWO.ZIP", "zip");
  bbs.env["COMSPEC"] = "/nonexistent/command";
  bbs.winComspec = "C:\\NOSUCH\\CMD.EXE";
  RunResult win = expectSameAsLinux(bbs, {"TIC.CFG", "0"});
  EXPECT_NE(win.out.find("Unable to execute HATCH"), std::string::npos);
}

// Exit codes that no DOS program can give (a crash's status, -1) are
// unknown errors, never "Unable to execute HATCH".
TEST(Wine, ExitCodesOutsideAByteAreUnknownErrors) {
  WineBbs bbs;
  std::string entries;
  for (char c = 'A'; c <= 'C'; ++c) {
    entries += dirEntry(std::string(1, c) + "       .ZIP", std::string("File ") + c);
    bbs.tree.write(std::string("c/FILES/NEW/") + c + ".ZIP", "zip");
  }
  bbs.oneArea(entries, 3);
  bbs.env["FAKE_HATCH_CODES"] = "256,-1073741819,-1";  // 0xC0000005: an access violation
  RunResult r = bbs.runWindows();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.windowsCalls().size(), 3u);
  EXPECT_EQ(r.out.find("Unable to execute HATCH"), std::string::npos);
  std::size_t unknown = 0;
  for (std::size_t at = 0; (at = r.out.find("An unknown error occurred when executing HATCH.\r\n",
                                            at)) != std::string::npos;
       ++at) {
    ++unknown;
  }
  EXPECT_EQ(unknown, 3u);
}

// A DOS device name opens the device, not a file: it is no input.
TEST(Wine, DeviceNameIsNoRegularFile) {
  WineBbs bbs;
  RunResult r = bbs.runWindows({"NUL", "0"});
  EXPECT_EQ(r.err, "NUL: Not a regular file\r\n");
  EXPECT_EQ(r.status, 1);
}

// An answer file left by an earlier run goes at every exit, in any case,
// read-only too.
TEST(Wine, LeftOverAnswerFileIsDeleted) {
  WineBbs bbs;
  bbs.tree.write("run/qv-brood.$$$", "0\r\nold");
  fs::permissions(bbs.tree.path("run/qv-brood.$$$"), fs::perms::owner_read);
  bbs.mayChange.push_back("run/qv-brood.$$$");
  RunResult r = bbs.runWindows({"TIC.CFG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Syntax: "), std::string::npos);
  EXPECT_FALSE(bbs.tree.exists("run/qv-brood.$$$"));
}

// Two runs at once in one BBS directory: while the first waits for its
// HATCH, the second ends at once with its line and status 1; the first
// goes on undisturbed.
TEST(Wine, SecondRunInTheSameDirectoryEndsAtOnce) {
  WineBbs bbs;
  bbs.oneArea(dirEntry("NEWTOOL .ZIP", "A new tool"), 1);
  bbs.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
  bbs.env["FAKE_HATCH_WAIT"] = onDriveZ(bbs.tree.path("go"));
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int first = startProgram(requiredEnv("QVB_WINE"), bbs.windowsWords({bbs.tickConfig, "0"}),
                           bbs.runDir(), bbs.wineEnv(), {null, null, null});
  ::close(null);
  ASSERT_TRUE(waitForText(bbs.tree.path("bin/win.log"), "END\n", 60));
  RunResult second = bbs.runWindows();
  EXPECT_EQ(second.err, "QV-BROOD.$$$: Another run is using this directory\r\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.status, 1);
  bbs.tree.write("go", "");
  EXPECT_EQ(waitForProgram(first), 0);
  EXPECT_EQ(bbs.windowsCalls().size(), 1u);
}

// Names in the BBS's files are code page 437 bytes, read as a DOS box reads
// them: the file on disk has the Unicode name, HATCH gets the bytes.
TEST(Wine, NamesFromTheBbsAreReadInTheOemCodePage) {
  WineBbs bbs;
  bbs.oneArea(dirEntry("CAF\x90    .ZIP", "Accented"), 1);
  bbs.tree.write("c/FILES/NEW/CAF\xC3\x89.ZIP", "zip");  // "CAFÉ.ZIP" in UTF-8
  RunResult r = bbs.runWindows();
  EXPECT_EQ(r.status, 0);
  auto calls = bbs.windowsCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[2], "/FCAF\x90.ZIP");
}

// --- a double-byte code page ----------------------------------------------------

// Under Japanese Windows' code page 932 (Wine in a ja_JP locale) a byte from
// 0x80 up can lead a character that takes the byte after it: a caret put
// before "&" becomes part of one, and the "&" stands bare. No such byte goes
// on a command line there: a name holding one is passed over, a description
// or days text goes by the answer file.
WineBbs& inJapanese(WineBbs& bbs) {
  bbs.winEnv["LC_ALL"] = "ja_JP.UTF-8";
  bbs.winEnv["LOCPATH"] = requiredEnv("QVB_DBCS_LOCPATH");
  return bbs;
}

TEST(Wine, HighBytesStayOffTheCommandLineUnderADoubleByteCodePage) {
  WineBbs bbs;
  inJapanese(bbs).oneArea(dirEntry("\x81&INJECT.BAT", "Lead byte") +
                              dirEntry("KANJI   .ZIP", "\x93\xfa\x96\x7b \x81 x") +
                              dirEntry("NEWTOOL .ZIP", "A new tool"),
                          3);
  // 81 26 is no character of code page 932: its file has U+30FB there.
  bbs.tree.write("c/FILES/NEW/\xE3\x83\xBBINJECT.BAT", "bat");
  bbs.tree.write("c/FILES/NEW/KANJI.ZIP", "zip");
  bbs.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
  RunResult r = bbs.runWindows();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\x81&INJECT.BAT:  (Using alternative execution procedure)\r\n"
                       "\x81&INJECT.BAT:  Command line holds characters that can't be passed to "
                       "HATCH\r\n"),
            std::string::npos);
  auto calls = bbs.windowsCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"/CTIC.CFG", "/AFILES1", "/FKANJI.ZIP", "/ON"}));
  EXPECT_EQ(calls[0].input, "0\r\n\x93\xfa\x96\x7b \x81 x");
  EXPECT_FALSE(calls[1].answerFileExisted);  // plain words still go the short way
  EXPECT_EQ(calls[1].args[2], "/FNEWTOOL.ZIP");

  WineBbs days;
  inJapanese(days).oneArea(dirEntry("NEWTOOL .ZIP", "A new tool"), 1);
  days.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
  // Wine hands qv-brood.exe "7" and the Kanji for "day" in code page 932.
  days.runWindows({"TIC.CFG", "7\xE6\x97\xA5"});
  calls = days.windowsCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].input, "7\x93\xfa\r\nA new tool");
}

// --- the 128/129 boundary with Wine's COMSPEC ---------------------------------

// The measured text: COMSPEC, " /C ECHO | HATCH /C", the Tick configuration,
// " /A", the area, " /F", the file, " /ON /D" and the description.
std::size_t measuredWithout(const std::string& comspec) {
  return comspec.size() + 19 + 7 + 3 + 6 + 3 + 11 + 7;
}

TEST(Wine, MeasuredTextOf128RunsTheShortFormAnd129TheLong) {
  const std::string comspec(kWineComspec);
  for (std::size_t measured : {128u, 129u}) {
    SCOPED_TRACE(measured);
    WineBbs bbs;
    const std::string description = longText(measured - measuredWithout(comspec));
    bbs.oneArea(dirEntry("NEWTOOL .ZIP", description), 1);
    bbs.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
    RunResult r = bbs.runWindows();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    auto calls = bbs.windowsCalls();
    ASSERT_EQ(calls.size(), 1u);
    const bool longForm = measured == 129;
    EXPECT_EQ(r.out.find("Command line exceeding 128 characters.") != std::string::npos, longForm);
    EXPECT_EQ(calls[0].answerFileExisted, longForm);
    EXPECT_EQ(calls[0].input, longForm ? "0\r\n" + description : "0 \r\n");
    const std::string named = " /CTIC.CFG /AFILES1 /FNEWTOOL.ZIP /ON";
    EXPECT_EQ(bbs.windowsTails()[0], longForm ? named + " " : named + " /D" + description);
  }
}

// --- injection attempts ---------------------------------------------------------

// A description that cmd.exe would take as its own goes only by the answer
// file, whatever it tries.
TEST(Wine, DescriptionsNeverReachTheCommandLine) {
  // A BBS text loses every "^" with the byte after it, as a colour code.
  const char* descriptions[] = {"x & INJECT",     "x && INJECT",  "x | INJECT",      "x > INJECTED",
                                "\"q\" & INJECT", "(x) & INJECT", "%PATH% & INJECT", "!PATH!",
                                "x\x0b INJECT",   "100%",         "a\tb c",          "a\x7f b"};
  for (const char* description : descriptions) {
    SCOPED_TRACE(description);
    WineBbs bbs;
    bbs.oneArea(dirEntry("NEWTOOL .ZIP", description), 1);
    bbs.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
    RunResult r = bbs.runWindows();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("NEWTOOL.ZIP:  (Using alternative execution procedure)\r\n"),
              std::string::npos);
    auto calls = bbs.windowsCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"/CTIC.CFG", "/AFILES1", "/FNEWTOOL.ZIP", "/ON"}));
    EXPECT_EQ(calls[0].input, "0\r\n" + std::string(description));
    EXPECT_FALSE(bbs.tree.exists("run/INJECTED"));
  }
}

// Names (and the sysop's Tick configuration path) that hold cmd.exe's
// characters reach HATCH exactly, escaped in the long form's plain command.
// A name from the BBS can't hold a "^" (it starts a colour code there); the
// path can.
TEST(Wine, NamesWithInterpreterCharactersReachHatchExactly) {
  struct Case {
    std::string area, padded, file, tick;
  };
  const Case cases[] = {
      {"FILES1", "X&INJECT.BAT", "X&INJECT.BAT", "TIC.CFG"},
      {"FILES1", "(A)B&&C .ZIP", "(A)B&&C.ZIP", "TIC.CFG"},
      {"R&D", "NEWTOOL .ZIP", "NEWTOOL.ZIP", "TIC.CFG"},
      {"(R)", "NEWTOOL .ZIP", "NEWTOOL.ZIP", "T^&INJECT.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area + " " + c.file + " " + c.tick);
    WineBbs bbs;
    bbs.areaList(c.area + "\r\n");
    bbs.listing(c.area, dirHeader(1) + dirEntry(c.padded, "Plain words"));
    bbs.uploads(uploadsRecord(c.area, bbs.q("FILES\\OLD\\"), bbs.q("FILES\\NEW\\")));
    bbs.tree.write("c/FILES/NEW/" + c.file, "zip");
    bbs.tree.write("run/" + c.tick, "STOPDUP " + bbs.q("DUPES\\") + "\r\n");
    RunResult r = bbs.runWindows({c.tick, "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.file + ":  (Using alternative execution procedure)\r\n"),
              std::string::npos);
    auto calls = bbs.windowsCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"/C" + c.tick, "/A" + c.area, "/F" + c.file, "/ON"}));
    EXPECT_EQ(bbs.windowsTails()[0], " /C" + c.tick + " /A" + c.area + " /F" + c.file + " /ON ");
    EXPECT_EQ(calls[0].input, "0\r\nPlain words");
  }
}

// "%" can't be escaped for cmd.exe (a caret doesn't stop %NAME% from being
// expanded) and what "!" means depends on its settings: such a file is
// passed over with a message, and the walk goes on.
TEST(Wine, NamesThatCantBePassedExactlyArePassedOver) {
  WineBbs bbs;
  bbs.oneArea(dirEntry("%PATH%  .ZIP", "Expands") + dirEntry("A!B     .ZIP", "Delayed") +
                  dirEntry("NEWTOOL .ZIP", "Plain"),
              3);
  for (const char* name : {"%PATH%.ZIP", "A!B.ZIP", "NEWTOOL.ZIP"}) {
    bbs.tree.write(std::string("c/FILES/NEW/") + name, "zip");
  }
  RunResult r = bbs.runWindows();
  EXPECT_EQ(r.status, 0);
  for (const char* name : {"%PATH%.ZIP", "A!B.ZIP"}) {
    EXPECT_NE(
        r.out.find(std::string(name) + ":  (Using alternative execution procedure)\r\n" + name +
                   ":  Command line holds characters that can't be passed to HATCH\r\n"),
        std::string::npos)
        << name;
  }
  auto calls = bbs.windowsCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[2], "/FNEWTOOL.ZIP");
}

// The sysop's days text is echoed only when cmd.exe gives it no meaning.
TEST(Wine, DaysTextWithInterpreterCharactersGoesByTheAnswerFile) {
  WineBbs bbs;
  bbs.oneArea(dirEntry("NEWTOOL .ZIP", "A new tool"), 1);
  bbs.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
  RunResult r = bbs.runWindows({"TIC.CFG", "7 & INJECT"});
  EXPECT_EQ(r.status, 0);
  auto calls = bbs.windowsCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].answerFileExisted);
  EXPECT_EQ(calls[0].input, "7 & INJECT\r\nA new tool");
}

// qv-check.exe plans the run as the Linux build's qv-check does, and
// finds no problem in a sound set-up; like it, it writes nothing.
TEST(Wine, CheckPlansAsOnLinux) {
  WineBbs bbs;
  bbs.oneArea(dirEntry("NEWTOOL .ZIP", "A new tool") + dirEntry("PIPES   .ZIP", "a | b") +
                  dirEntry("GONE    .ZIP", "Not on disk"),
              3);
  bbs.tree.write("c/FILES/NEW/NEWTOOL.ZIP", "zip");
  bbs.tree.write("c/FILES/OLD/PIPES.ZIP", "zip");
  bbs.dupList("FILES1", "OLD.ZIP\r\n");
  const std::vector<std::string> args{"--plan", "TIC.CFG", "0"};
  RunResult lin = bbs.runCheck(args);
  RunResult win = bbs.runWindows(args, requiredEnv("QVB_WIN_CHECK"));
  auto planAndSummary = [](const std::string& out) {
    std::string kept;
    std::size_t start = 0;
    while (start < out.size()) {
      std::size_t end = out.find('\n', start);
      std::string line = out.substr(start, end - start);
      start = end == std::string::npos ? out.size() : end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("plan\t", 0) == 0 || line.rfind("summary ", 0) == 0) kept += line + "\n";
    }
    return kept;
  };
  EXPECT_EQ(planAndSummary(win.out), planAndSummary(lin.out)) << win.out;
  EXPECT_EQ(planAndSummary(lin.out),
            "plan\tFILES1\tNEWTOOL.ZIP\tshort\tA new tool\n"
            "plan\tFILES1\tPIPES.ZIP\tlong\ta | b\n"
            "summary 0 problem(s), 0 warning(s); the next run would hand 2 file(s) to HATCH, 1 "
            "of them by the answer file\n");
  EXPECT_EQ(win.status, 0) << win.out;
  EXPECT_TRUE(bbs.windowsCalls().empty());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  mapDriveQ();
  int status = RUN_ALL_TESTS();
  const auto* unit = ::testing::UnitTest::GetInstance();
  std::printf("%d passed, %d failed\n", unit->successful_test_count(), unit->failed_test_count());
  return status;
}
