// I/O faults injected into qv-brood with the preloaded fault shim: each one
// gives its message and status, the walk goes past what it can go past, and
// no QV-BROOD.$$$ is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

struct Fault {
  const char* call;
  const char* err;
  const char* path;  // nullptr: any file
  int nth = 1;
  bool all = false;
  const char* program = "qv-brood";
};

// Two areas with one new file each; FILES1's description makes HATCH run in
// the answer-file form.
struct FaultBbs : Bbs {
  FaultBbs() {
    addAreas(*this, {{"FILES1", {{"ONE.ZIP", "one <new> tool"}}, "C:\\FILES\\ONE\\"},
                     {"FILES2", {{"TWO.ZIP", "Two"}}, "C:\\FILES\\TWO\\"}});
  }
  void inject(const Fault& f) {
    preloadFaultShim(tree, env);
    env["QVB_FAULT_PROGRAM"] = f.program;
    env["QVB_FAULT_CALL"] = f.call;
    env["QVB_FAULT_ERRNO"] = f.err;
    if (f.path != nullptr) env["QVB_FAULT_PATH"] = f.path;
    env["QVB_FAULT_NTH"] = std::to_string(f.nth);
    if (f.all) env["QVB_FAULT_ALL"] = "1";
  }
  bool answerFileLeft() const { return tree.exists("run/QV-BROOD.$$$"); }
};

const std::string kFiles1Hatched = hatchLines("ONE.ZIP", "FILES1", true);
const std::string kFiles2Hatched = hatchLines("TWO.ZIP", "FILES2");

}  // namespace

TEST(Fault, ShimLeavesACleanRunAlone) {
  FaultBbs bbs;
  bbs.inject({"open", "EIO", "NO-SUCH.FILE"});
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1) + kFiles1Hatched +
                       readingLine("FILES2", 1) + kFiles2Hatched);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchCalls().size(), 2u);
}

// A file the run can't go past: its system error, status 1, nothing hatched.
TEST(Fault, FilesTheRunNeedsEndItWithTheirSystemError) {
  struct Case {
    Fault fault;
    std::string err;
    std::string out;  // after the start lines that the case reaches
  } cases[] = {
      {{"open", "EACCES", "STATUS.DAT"}, "STATUS.DAT: Permission denied\n", titleScreen()},
      {{"read", "EIO", "STATUS.DAT"}, "STATUS.DAT: Input/output error\n", titleScreen()},
      {{"open", "EMFILE", "TIC.CFG"},
       "TIC.CFG: Too many open files\n",
       titleScreen() + "Retrieved STATUS.DAT information\n"},
      {{"read", "EIO", "TIC.CFG"},
       "TIC.CFG: Input/output error\n",
       titleScreen() + "Retrieved STATUS.DAT information\n"},
      {{"open", "EACCES", "QV-BROOD.CFG"}, "QV-BROOD.CFG: Permission denied\n", startLines()},
      {{"read", "EIO", "QV-BROOD.CFG"}, "QV-BROOD.CFG: Input/output error\n", startLines()},
      {{"open", "EMFILE", "UPLOADS.DAT"},
       "UPLOADS.DAT: Too many open files\n",
       startLines() + readingLine("FILES1", 1)},
      {{"read", "EIO", "UPLOADS.DAT"},
       "UPLOADS.DAT: Input/output error\n",
       startLines() + readingLine("FILES1", 1)},
      {{"open", "EMFILE", "QV-BROOD.$$$"},
       "QV-BROOD.$$$: Too many open files\n",
       startLines() + readingLine("FILES1", 1) + kFiles1Hatched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault.call) + " " + c.fault.err + " " + c.fault.path);
    FaultBbs bbs;
    bbs.inject(c.fault);
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(bbs.hatchCalls().empty());
    EXPECT_FALSE(bbs.answerFileLeft());
  }
}

// The answer file's write and close are checked: a full disk or a failing
// device ends the run before HATCH reads a short answer.
TEST(Fault, AnswerFileWriteOrCloseFailureEndsTheRunAndRemovesIt) {
  struct Case {
    Fault fault;
    std::string err;
  } cases[] = {
      {{"write", "ENOSPC", "QV-BROOD.$$$"}, "QV-BROOD.$$$: No space left on device\n"},
      {{"write", "EIO", "QV-BROOD.$$$"}, "QV-BROOD.$$$: Input/output error\n"},
      {{"close", "ENOSPC", "QV-BROOD.$$$"}, "QV-BROOD.$$$: No space left on device\n"},
      {{"close", "EIO", "QV-BROOD.$$$"}, "QV-BROOD.$$$: Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault.call) + " " + c.fault.err);
    FaultBbs bbs;
    bbs.inject(c.fault);
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1) + kFiles1Hatched);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(bbs.hatchCalls().empty());
    EXPECT_FALSE(bbs.answerFileLeft());
  }
}

// A listing that can't be opened or whose header can't be read is passed
// over; the next area is walked.
TEST(Fault, UnreadableListingHeaderIsUnableToOpen) {
  const Fault faults[] = {{"open", "EACCES", "FILES1.DIR"},
                          {"open", "EMFILE", "FILES1.DIR"},
                          {"read", "EIO", "FILES1.DIR"}};
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.call) + " " + f.err);
    FaultBbs bbs;
    bbs.inject(f);
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              startLines() + unableLine("FILES1") + readingLine("FILES2", 1) + kFiles2Hatched);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(bbs.hatchCalls().size(), 1u);
    EXPECT_EQ(bbs.hatchCalls()[0].args[2], "/FTWO.ZIP");
  }
}

// A read error inside a listing ends the listing there: the entries read
// whole are walked, the "Listing ends after" line follows with the error on
// the error stream, and the next area is walked. The listing is read in blocks, so its second read
// is the one that fails; how many entries came before depends on the block's size.
TEST(Fault, ReadErrorInsideAListingEndsItThere) {
  FaultBbs bbs;
  const int count = 3000;
  std::string files1 = dirHeader(count) + dirEntry("ONE     .ZIP", "one <new> tool");
  for (int i = 2; i < count; ++i) files1 += dirEntry("LATER   .ZIP", "", 1);
  files1 += dirEntry("LATE    .ZIP", "late");  // past the failing read
  bbs.listing("FILES1", files1);
  bbs.tree.write("c/FILES/ONE/LATE.ZIP", "late");
  bbs.inject({"read", "EIO", "FILES1.DIR", 2});
  RunResult r = bbs.run();
  const std::string ends = "FILES1.DIR:  Listing ends after ";
  const std::size_t at = r.out.find(ends);
  ASSERT_NE(at, std::string::npos) << r.out;
  const int walked = std::atoi(r.out.c_str() + at + ends.size());
  EXPECT_GT(walked, 0);
  EXPECT_LT(walked, count - 1);
  EXPECT_EQ(r.err, "C:\\BBS\\DATA\\FILES1.DIR: Input/output error\n");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", count) + kFiles1Hatched + ends +
                       std::to_string(walked) + " of 3000 file(s)\n" + readingLine("FILES2", 1) +
                       kFiles2Hatched);
  EXPECT_EQ(r.status, 0);
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args[2], "/FONE.ZIP");
  EXPECT_EQ(calls[1].args[2], "/FTWO.ZIP");
}

// A duplicate list that is there but can't be read may name any of the
// area's files: none of them is hatched (never twice), the error is shown,
// and the other areas go on. A list that isn't there names none.
TEST(Fault, UnreadableDuplicateListHatchesNothingOfItsArea) {
  // Long enough to be read in parts side by side, which a failed read of
  // any of them fails.
  std::string longList;
  while (longList.size() < (std::size_t{4} << 20)) longList += "OLD.ZIP  12-01-91  Hatched\r\n";
  const std::string ioError = "C:\\DUPES\\FILES1.DUP: Input/output error\n";
  struct Case {
    Fault fault;
    std::string err;
    std::string list = "OLD.ZIP\r\n";
  } cases[] = {
      {{"open", "EACCES", "FILES1.DUP"}, "C:\\DUPES\\FILES1.DUP: Permission denied\n"},
      {{"open", "EMFILE", "FILES1.DUP"}, "C:\\DUPES\\FILES1.DUP: Too many open files\n"},
      {{"read", "EIO", "FILES1.DUP"}, ioError},
      {{"read", "EIO", "FILES1.DUP", 9}, ioError, longList},
      {{"read", "EIO", "FILES1.DUP", 1, true}, ioError, longList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault.call) + " " + c.fault.err + " " + std::to_string(c.fault.nth) +
                 " of " + std::to_string(c.list.size()));
    FaultBbs bbs;
    bbs.dupList("FILES1", c.list);
    bbs.inject(c.fault);
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out,
              startLines() + readingLine("FILES1", 1) + readingLine("FILES2", 1) + kFiles2Hatched);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(bbs.hatchCalls().size(), 1u);
    EXPECT_EQ(bbs.hatchCalls()[0].args[2], "/FTWO.ZIP");
  }
}

// A long list rewritten in place while its parts are read (stopped at a
// read of one of them): what the parts read no longer holds together, and
// the list is read again whole. Its first line, read before the change,
// names ONE.ZIP after it.
TEST(Fault, ListChangedWhileReadInPartsIsReadAgain) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2) {
    GTEST_SKIP() << "one processor: a list is read whole";
  }
  FaultBbs bbs;
  std::string list;
  while (list.size() < (std::size_t{4} << 20)) list += "OLD.ZIP  12-01-91  Hatched\r\n";
  bbs.dupList("FILES1", list);
  bbs.inject({"read", "EIO", "FILES1.DUP", 40});
  bbs.env["QVB_FAULT_STOP"] = "1";
  const int out = ::open(bbs.tree.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int in = ::open("/dev/null", O_RDONLY);
  const int pid =
      startProgram(QVB_BROOD, {bbs.tickConfig, "0"}, bbs.runDir(), bbs.env, {in, out, out});
  ::close(in);
  ::close(out);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  // A timestamp tick later, so that the change moves the list's times.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int fd = ::open(bbs.tree.path("c/DUPES/FILES1.DUP").c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, "ONE.ZIP", 7, 0), 7);
  ::close(fd);
  ::kill(pid, SIGCONT);
  EXPECT_EQ(waitForProgram(pid), 0);
  const auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[2], "/FTWO.ZIP");
}

// The interpreter can't be started: the file is reported, its answer file
// is deleted all the same, and the next file is hatched.
TEST(Fault, SpawnFailureIsReportedAndTheWalkGoesOn) {
  for (const char* err : {"EAGAIN", "ENOMEM"}) {
    SCOPED_TRACE(err);
    FaultBbs bbs;
    bbs.inject({"posix_spawn", err, nullptr});
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1) + kFiles1Hatched + kUnableToExecute +
                         readingLine("FILES2", 1) + kFiles2Hatched);
    EXPECT_EQ(r.status, 0);
    auto calls = bbs.hatchCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[2], "/FTWO.ZIP");
    EXPECT_FALSE(bbs.answerFileLeft());
  }
}

// The interpreter starts but can't start HATCH (each time: the count is per
// process): its own message and a status that is none of HATCH's answers,
// and the walk goes on.
TEST(Fault, InterpreterThatCantStartHatchIsAnUnknownError) {
  FaultBbs bbs;
  // The interpreter is linked statically, which takes no preloaded shim:
  // its twin linked dynamically stands in, under the name COMSPEC gives.
  fs::remove(bbs.tree.path("bin/COMMAND.COM"));
  fs::create_symlink(QVB_COMMAND_DYNAMIC, bbs.tree.path("bin/COMMAND.COM"));
  bbs.inject({"posix_spawn", "ENOMEM", nullptr, 1, false, Bbs::kComspec.data()});
  RunResult r = bbs.run();
  // No memory for a process is the interpreter's own trouble (its 125).
  EXPECT_EQ(r.err, "HATCH.EXE: Cannot allocate memory\nHATCH.EXE: Cannot allocate memory\n");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1) + kFiles1Hatched + kUnknownError +
                       readingLine("FILES2", 1) + kFiles2Hatched + kUnknownError);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(bbs.hatchCalls().empty());
  EXPECT_FALSE(bbs.answerFileLeft());
}

// Every area opens its listing and its duplicate list, every file an answer
// file and a child: with one descriptor more than it needs at once (the
// directory's lock, the area list, a listing and one more file), the run
// gets through a hundred of each, so none is left open.
TEST(Fault, NoDescriptorIsLeftOpenAcrossAreasAndHatchRuns) {
  FaultBbs bbs;
  const int areas = 100;
  std::string list;
  std::string uploads;
  std::string expected = startLines();
  for (int i = 0; i < areas; ++i) {
    const std::string base = "AREA" + std::to_string(i);
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    list += base + "\r\n";
    uploads += uploadsRecord(base, "C:\\FILES\\", "C:\\FILES\\");
    bbs.listing(base, dirHeader(1) + dirEntry("F" + std::to_string(i) + "  .ZIP", "a | b"));
    bbs.dupList(base, "OLD.ZIP\r\n");
    bbs.tree.write("c/FILES/" + name, "f");
    expected += readingLine(base, 1) + hatchLines(name, base, true);
  }
  bbs.areaList(list);
  bbs.uploads(uploads);
  bbs.inject({"", "0", nullptr});
  bbs.env["QVB_FAULT_NOFILE"] = "5";
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchCalls().size(), static_cast<std::size_t>(areas));
}

// Standard output that can't be written (a full disk under the nightly log):
// the walk still does its work, but the run is no success and says why.
TEST(Fault, LostStandardOutputEndsTheRunWithStatusOne) {
  Bbs bbs;
  addAreas(bbs, {{"FILES1", {{"NEWTOOL.ZIP", "A new tool"}}}});
  RunResult r = runProgram("/bin/sh", {"-c", "exec \"$0\" TIC.CFG 0 >/dev/full", QVB_BROOD},
                           bbs.runDir(), bbs.env);
  EXPECT_EQ(r.err, "Standard output: No space left on device\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(bbs.hatchCalls().size(), 1u);
}

// A directory that can be searched but not listed (mode 0711): a name in it
// is found as written, but one in another case can't be, and that is no
// "not there". A duplicate list so hidden may name any file (its area's
// files are not hatched, and the error is shown), a file so hidden is not
// found there, an input so hidden can't be opened. The Tick configuration
// is opened before the walk, with no directory kept in memory.
TEST(Fault, DirectoryThatCantBeListedIsNoMissingName) {
  struct Case {
    const char* what;
    const char* dir;  // the directory whose listing fails
    void (*shape)(FaultBbs&);
    std::string tickConfig;
    std::string err;
    std::string out;
    int status;
    std::vector<std::string> hatched;
  } cases[] = {
      {"a duplicate list in lower case",
       "DUPES",
       [](FaultBbs& b) {
         b.tree.write("c/DUPES/files1.dup", "ONE.ZIP\r\n");
         b.dupList("FILES2", "OLD.ZIP\r\n");  // as written: found
       },
       "TIC.CFG",
       "C:\\DUPES\\FILES1.DUP: Permission denied\n",
       startLines() + readingLine("FILES1", 1) + readingLine("FILES2", 1) + kFiles2Hatched,
       0,
       {"TWO.ZIP"}},
      {"the duplicate lists' directory in lower case, on the drive's root",
       "c",
       [](FaultBbs& b) { fs::rename(b.tree.path("c/DUPES"), b.tree.path("c/dupes")); },
       "TIC.CFG",
       "C:\\DUPES\\FILES1.DUP: Permission denied\nC:\\DUPES\\FILES2.DUP: Permission denied\n",
       startLines() + readingLine("FILES1", 1) + readingLine("FILES2", 1),
       0,
       {}},
      {"a file in lower case in its area's directory",
       "ONE",
       [](FaultBbs& b) {
         fs::rename(b.tree.path("c/FILES/ONE/ONE.ZIP"), b.tree.path("c/FILES/ONE/one.zip"));
       },
       "TIC.CFG",
       "",
       startLines() + readingLine("FILES1", 1) + readingLine("FILES2", 1) + kFiles2Hatched,
       0,
       {"TWO.ZIP"}},
      {"UPLOADS.DAT in lower case",
       "DATA",
       [](FaultBbs& b) {
         fs::rename(b.tree.path("c/BBS/DATA/UPLOADS.DAT"), b.tree.path("c/BBS/DATA/uploads.dat"));
       },
       "TIC.CFG",
       "UPLOADS.DAT: Permission denied\n",
       startLines() + readingLine("FILES1", 1),
       1,
       {}},
      {"the Tick configuration in lower case",
       "mailer",
       [](FaultBbs& b) { b.tree.write("c/mailer/tic.cfg", "STOPDUP C:\\DUPES\r\n"); },
       "C:\\mailer\\TIC.CFG",
       "C:\\mailer\\TIC.CFG: Permission denied\n",
       titleScreen() + "Retrieved STATUS.DAT information\n",
       1,
       {}},
  };
  // The directory can't be opened for reading at all, or its reading fails
  // part way (an I/O error): either way what it holds is not known.
  struct Fault {
    const char* call;
    const char* err;
    const char* text;
  } faults[] = {{"opendir", "EACCES", "Permission denied"},
                {"readdir", "EIO", "Input/output error"}};
  for (const Fault& f : faults) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.call) + ": " + c.what);
      FaultBbs bbs;
      c.shape(bbs);
      bbs.inject({f.call, f.err, c.dir, 1, true});
      RunResult r = bbs.run({c.tickConfig, "0"});
      std::string err = c.err;
      const std::string denied = "Permission denied";
      for (std::size_t at = err.find(denied); at != std::string::npos;
           at = err.find(denied, at + std::string_view(f.text).size())) {
        err.replace(at, denied.size(), f.text);
      }
      EXPECT_EQ(r.err, err);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(bbs.hatchedFiles(), c.hatched);
    }
  }
}

// A duplicate list too large for memory (here: no request of 1 MiB or more
// is granted) is looked up in the file itself: the names at its start and at
// its end are passed over, the others hatched, and the run goes on.
TEST(Fault, DuplicateListTooLargeForMemoryIsReadFromTheFile) {
  FaultBbs bbs;
  bbs.listing("FILES1", dirHeader(3) + dirEntry("EARLY   .ZIP", "First in the list") +
                            dirEntry("LATE    .ZIP", "Last in the list") +
                            dirEntry("ONE     .ZIP", "one <new> tool"));
  bbs.tree.write("c/FILES/ONE/EARLY.ZIP", "e");
  bbs.tree.write("c/FILES/ONE/LATE.ZIP", "l");
  std::string list = "EARLY.ZIP 12-01-91\r\n";
  for (int i = 0; i < 50000; ++i) list += "F" + std::to_string(100000 + i) + ".ZIP 12-01-91\r\n";
  bbs.dupList("FILES1", list + "LATE.ZIP 12-01-91\r\n");
  bbs.inject({"new", "0", nullptr, 1, true});
  bbs.env["QVB_FAULT_SIZE"] = "1048576";
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 3) + kFiles1Hatched +
                       readingLine("FILES2", 1) + kFiles2Hatched);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchedFiles(), (std::vector<std::string>{"ONE.ZIP", "TWO.ZIP"}));
}

// Any other allocation that fails (here: the first large buffer the run
// asks for) ends the run with its reason, after the lines written so far.
TEST(Fault, OtherAllocationFailureIsOutOfMemory) {
  FaultBbs bbs;
  bbs.inject({"new", "0", nullptr});
  bbs.env["QVB_FAULT_SIZE"] = "60000";
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "Out of memory\n");
  EXPECT_EQ(r.out.substr(0, titleScreen().size()), titleScreen());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(bbs.hatchCalls().empty());
  EXPECT_FALSE(bbs.answerFileLeft());
}
