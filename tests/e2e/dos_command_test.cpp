// qv-command starting a DOS program under DOSBox: its command tail, its
// input, its output and its exit code handed over exactly, qv-command's own
// files gone afterwards, and every way it can't be run as one line and
// qv-command's own status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

constexpr int kOwnFailure = 125;

// C: is c/, whose BIN\ is on PATH and whose RUN\ is the current directory;
// qv-command's own files go in tmp/. A stand-in for DOSBox can go in tools/.
struct DosShell {
  TempTree tree;
  std::map<std::string, std::string> env;
  DosShell() {
    tree.makeDir("c/RUN");
    tree.makeDir("c/BIN");
    tree.makeDir("tmp");
    env["PATH"] = tree.path("c/BIN") + ":" + dosboxDirectory() + ":/usr/bin:/bin";
    env["QVB_DRIVE_C"] = tree.path("c");
    env["TMPDIR"] = tree.path("tmp");
  }
  // A DOS program in C:\BIN, without an execute bit.
  void program(const std::string& name, std::string_view bytes) const {
    tree.write("c/BIN/" + name, bytes);
    fs::permissions(tree.path("c/BIN/" + name), fs::perms::owner_read | fs::perms::owner_write);
  }
  // A stand-in for DOSBox: a shell script.
  void fakeDosbox(const std::string& body) {
    tree.write("tools/dosbox", "#!/bin/sh\n" + body);
    fs::permissions(tree.path("tools/dosbox"), fs::perms::owner_all);
    env["QVB_DOSBOX"] = tree.path("tools/dosbox");
  }
  RunResult run(const std::vector<std::string>& args, std::string_view input = {}) const {
    return runProgram(QVB_COMMAND, args, tree.path("c/RUN"), env, input);
  }
  bool ownFilesGone() const { return fs::is_empty(tree.path("tmp")); }
  // A command qv-command can't carry out: one line saying why, its own
  // status, nothing left behind.
  RunResult runFailing(const std::vector<std::string>& args, const std::string& why,
                       const std::string& cwd = "c/RUN") const {
    RunResult r = runProgram(QVB_COMMAND, args, tree.path(cwd), env);
    EXPECT_EQ(r.err, "Cannot run " + args[1] + ": " + why + "\n");
    EXPECT_EQ(r.status, kOwnFailure);
    EXPECT_TRUE(ownFilesGone());
    return r;
  }
};

// A .COM program that writes "Hello \xAE" and CR LF, and exits with `code`.
std::string helloProgram(unsigned char code) {
  return std::string("\xB4\x09\xBA\x0C\x01\xCD\x21\xB8", 8) + static_cast<char>(code) +
         "\x4C\xCD\x21" + "Hello \xAE\r\n$";
}

const std::string kReboot("\xEA\x00\x00\xFF\xFF", 5);  // jmp FFFF:0000 ends DOSBox
const std::string kHang = "\xFA\xF4";                  // cli, hlt: nothing wakes it

#define SKIP_WITHOUT_DOSBOX() \
  if (dosboxDirectory().empty()) GTEST_SKIP() << "dosbox is not installed"

}  // namespace

TEST(DosCommand, TailAndInputReachTheProgramExactly) {
  if (std::string missing = dosHatchMissing(); !missing.empty()) GTEST_SKIP() << missing;
  using Words = std::vector<std::string>;
  // What a batch file would expand, blanks inside a word, CP437 bytes, an
  // odd quote.
  const Words words{"/CTIC.CFG", "/FA.ZIP", "/D%PATH% %1 %%  50% \"x \xAE"};
  const Words tail{"/CTIC.CFG", "/FA.ZIP", "/D%PATH%", "%1", "%%", "", "50%", "\"x", "\xAE"};
  struct Case {
    std::string name;
    Words before, after;  // around the words
    std::string stdinBytes;
    std::string input;  // what the program reads
  };
  const std::string file = "0\r\npipes | tees\x1a\xff tail";
  const Case cases[] = {
      {"ECHO", {"/C", "ECHO", "7", "days", "|", "HATCH.EXE"}, {}, "", "7 days\r\n"},
      {"< file", {"/C", "HATCH.EXE"}, {"<ANSWER.$$$"}, "", file},
      {"own input", {"/C", "HATCH.EXE"}, {}, "typed\r\n", "typed\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosShell shell;
    fs::copy_file(QVB_DOS_HATCH, shell.tree.path("c/BIN/HATCH.EXE"));
    fs::permissions(shell.tree.path("c/BIN/HATCH.EXE"), fs::perms::owner_read);
    shell.tree.write("c/BIN/HATCH.TBL", hatchTable({{"A.ZIP", 6}}));
    shell.tree.write("c/RUN/ANSWER.$$$", file);
    Words args = c.before;
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), c.after.begin(), c.after.end());
    RunResult r = shell.run(args, c.stdinBytes);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 6);
    auto calls = readDosHatchLog(shell.tree.path("c/BIN/HATCH.LOG"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, tail);
    EXPECT_EQ(calls[0].input, c.input);
    EXPECT_TRUE(shell.ownFilesGone());
  }
}

// The program's console text comes after its run, its bytes as they are.
TEST(DosCommand, OutputAndExitCodeComeBack) {
  SKIP_WITHOUT_DOSBOX();
  for (int code : {0, 200, 255}) {
    SCOPED_TRACE(code);
    DosShell shell;
    shell.program("HELLO.COM", helloProgram(static_cast<unsigned char>(code)));
    RunResult r = shell.run({"/C", "hello"});
    EXPECT_EQ(r.out, "Hello \xAE\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, code);
    EXPECT_TRUE(shell.ownFilesGone());
  }
}

// A word that DOS would take apart or DOSBox would change is never passed
// on: DOSBox is not even started.
TEST(DosCommand, WordsDosCannotPassAreRefused) {
  struct Case {
    std::vector<std::string> words;
    std::string why;
  };
  const Case cases[] = {
      {{"/Da|b"}, "the word \"/Da|b\" holds |, which the DOS command line takes as a pipe"},
      {{"a<b", "x"}, "the word \"a<b\" holds <, which the DOS command line takes as a redirection"},
      {{">b"}, "the word \">b\" holds >, which the DOS command line takes as a redirection"},
      {{"tab\there"}, "the word \"tab?here\" holds a control character"},
      {{"end\x1a"}, "the word \"end?\" holds a control character"},
      {{"/DA new tool "}, "DOSBox would drop the blank at the end of its command line"},
      {{std::string(126, 'x')},
       "its command line is longer than the 126 characters DOS hands a program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DosShell shell;
    shell.program("HELLO.COM", helloProgram(0));
    shell.fakeDosbox("touch \"$0.started\"\n");
    std::vector<std::string> args{"/C", "HELLO.COM"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(shell.runFailing(args, c.why).out, "");
    EXPECT_FALSE(shell.tree.exists("tools/dosbox.started"));
  }
}

TEST(DosCommand, SetUpThatCannotRunItIsReported) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string cwd;  // below the tree
    std::string why;  // {} stands for the tree's root
  };
  const Case cases[] = {
      {"no DOSBox on PATH",
       {{"PATH", "{}/c/BIN"}, {"QVB_DOSBOX", ""}},
       "c/RUN",
       "it is a DOS program and there is no dosbox on PATH (nor one named by QVB_DOSBOX)"},
      {"current directory on no drive",
       {},
       "elsewhere",
       "the current directory {}/elsewhere lies on no drive that a QVB_DRIVE_ variable maps"},
      {"bad time limit",
       {{"QVB_DOSBOX_TIMEOUT", "ten"}},
       "c/RUN",
       "QVB_DOSBOX_TIMEOUT is no number of seconds: ten"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosShell shell;
    shell.program("HELLO.COM", helloProgram(0));
    shell.fakeDosbox("exit 0\n");
    const auto rooted = [&](std::string text) {
      if (std::size_t at = text.find("{}"); at != std::string::npos) {
        text.replace(at, 2, shell.tree.root);
      }
      return text;
    };
    for (const auto& [name, value] : c.env) shell.env[name] = rooted(value);
    shell.tree.makeDir("elsewhere");
    shell.runFailing({"/C", "HELLO.COM"}, rooted(c.why), c.cwd);
  }
}

// A DOSBox that ends without the exit code, or never ends, gives no answer
// of the program's.
TEST(DosCommand, DosboxThatGivesNoExitCodeIsAFailure) {
  struct Case {
    std::string name;
    std::string script;  // a stand-in for DOSBox
    std::string why;
  };
  const Case cases[] = {
      {"DOSBox gives up", "echo 'Exit to error: CPU:Illegal Unhandled Interrupt'\nexit 3\n",
       "DOSBox ended (with status 3) without handing back the program's exit code "
       "(Exit to error: CPU:Illegal Unhandled Interrupt)"},
      {"DOSBox crashes", "kill -SEGV $$\n",
       "DOSBox ended (by signal 11) without handing back the program's exit code"},
      {"DOSBox hangs", "exec sleep 30\n",
       "DOSBox was still running after 1 s (QVB_DOSBOX_TIMEOUT) and was stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosShell shell;
    shell.program("HELLO.COM", helloProgram(0));
    shell.fakeDosbox(c.script);
    shell.env["QVB_DOSBOX_TIMEOUT"] = "1";
    shell.runFailing({"/C", "HELLO.COM"}, c.why);
  }
}

// The time limit is the whole of QVB_DOSBOX_TIMEOUT: a DOSBox that ends
// within it hands its code back.
TEST(DosCommand, DosboxThatEndsWithinTheLimitIsNotStopped) {
  DosShell shell;
  shell.program("HELLO.COM", helloProgram(0));
  // The stand-in writes the code where the batch file would (the own drive,
  // Y:, beside the configuration that it is given).
  shell.fakeDosbox("sleep 0.7\nprintf '7\\r\\n' > \"$(dirname \"$2\")/drives/Y/CODE.TXT\"\n");
  shell.env["QVB_DOSBOX_TIMEOUT"] = "1";
  RunResult r = shell.run({"/C", "HELLO.COM"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 7);
  EXPECT_TRUE(shell.ownFilesGone());
}

// Real DOS programs that DOSBox doesn't come back from (each its own test:
// they take seconds).
TEST(DosCommand, ProgramThatEndsDosboxGivesNoExitCode) {
  SKIP_WITHOUT_DOSBOX();
  DosShell shell;
  shell.program("REBOOT.COM", kReboot);
  shell.runFailing({"/C", "REBOOT.COM"},
                   "DOSBox ended (with status 0) without handing back the program's exit code");
}

TEST(DosCommand, ProgramThatNeverEndsIsStopped) {
  SKIP_WITHOUT_DOSBOX();
  DosShell shell;
  shell.program("HANG.COM", kHang);
  shell.env["QVB_DOSBOX_TIMEOUT"] = "2";
  shell.runFailing({"/C", "HANG.COM"},
                   "DOSBox was still running after 2 s (QVB_DOSBOX_TIMEOUT) and was stopped");
}

// Stopped while DOSBox runs, qv-command stops DOSBox, removes its own files
// and ends by the same signal.
TEST(DosCommand, StopSignalEndsDosboxAndLeavesNothing) {
  DosShell shell;
  shell.program("HELLO.COM", helloProgram(0));
  shell.fakeDosbox("echo $$ > \"$0.pid\"\nexec sleep 30\n");
  RunResult r =
      runProgram("/bin/sh",
                 {"-c",
                  "\"$0\" /C HELLO.COM & pid=$!\n"
                  "while [ ! -s \"$QVB_DOSBOX.pid\" ]; do sleep 0.01; done\n"
                  "kill -TERM $pid; wait $pid; echo $?\n"
                  "kill -0 $(cat \"$QVB_DOSBOX.pid\") 2>/dev/null && echo DOSBox still runs\n",
                  QVB_COMMAND},
                 shell.tree.path("c/RUN"), shell.env);
  EXPECT_EQ(r.out, "143\n");
  EXPECT_TRUE(shell.ownFilesGone());
}
