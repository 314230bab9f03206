// qv-command on its own: the ECHO pipe, input redirection, the program
// search, and the program's exit status or signal handed back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

// A directory with the fake HATCH in bin/ under `hatchName`, on PATH.
struct Shell {
  TempTree tree;
  std::map<std::string, std::string> env;
  explicit Shell(const std::string& hatchName = "HATCH.EXE") {
    tree.makeDir("bin");
    fs::copy_file(QVB_FAKE_HATCH, tree.path("bin/" + hatchName));
    env["PATH"] = tree.path("bin") + ":/usr/bin:/bin";
    env["QVB_DRIVE_C"] = tree.root;
    env["FAKE_HATCH_LOG"] = tree.path("hatch.log");
  }
  // qv-command as shipped; its twin linked dynamically takes the fault shim.
  const char* program = QVB_COMMAND;
  RunResult run(const std::vector<std::string>& args) const {
    return runProgram(program, args, tree.root, env);
  }
  std::vector<HatchCall> calls() const { return readHatchLog(tree.path("hatch.log")); }
};

using Words = std::vector<std::string>;

}  // namespace

TEST(QvCommand, EchoFeedsTheLineWithCrLfIntoThePipe) {
  struct Case {
    Words args;
    Words hatchArgs;
    std::string input;
  };
  const Case cases[] = {
      {{"/C", "ECHO", "7", "days", "|", "HATCH.EXE", "/CX", "/AY"}, {"/CX", "/AY"}, "7 days\r\n"},
      // Words pass unsplit and unchanged, a later "|" included; any case.
      {{"/c", "echo", "7 days", "|", "hatch.exe", "/DA  b", "|", "<x"},
       {"/DA  b", "|", "<x"},
       "7 days\r\n"},
      {{"/C", "ECHO", "|", "HATCH.EXE"}, {}, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    Shell shell;
    RunResult r = shell.run(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto calls = shell.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, c.hatchArgs);
    EXPECT_EQ(calls[0].input, c.input);
  }
}

TEST(QvCommand, EchoLongerThanThePipeHoldsReachesTheProgramWhole) {
  Shell shell;
  const std::string words(100000, 'x');
  RunResult r = shell.run({"/C", "ECHO", words, "|", "HATCH.EXE"});
  EXPECT_EQ(r.status, 0);
  auto calls = shell.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].input, words + "\r\n");

  // A program that never reads it doesn't leave the interpreter waiting.
  shell.env["FAKE_HATCH_ACTION"] = "noread";
  shell.env["FAKE_HATCH_CODES"] = "0,4";
  r = shell.run({"/C", "ECHO", words, "|", "HATCH.EXE"});
  EXPECT_EQ(r.status, 4);
}

TEST(QvCommand, EchoWithoutPipeWritesTheLine) {
  Shell shell;
  RunResult r = shell.run({"/C", "ECHO", "hello", "world"});
  EXPECT_EQ(r.out, "hello world\r\n");
  EXPECT_EQ(r.status, 0);
}

TEST(QvCommand, RedirectedInputComesFromTheFile) {
  const std::string names[] = {"ANSWER.$$$", "answer.$$$", "C:\\ANSWER.$$$", "sub\\..\\ANSWER.$$$"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Shell shell;
    shell.tree.makeDir("sub");
    shell.tree.write("ANSWER.$$$", "0\r\npipes | tees\x1a tail");
    RunResult r = shell.run({"/C", "HATCH.EXE", "/CTIC.CFG", "/ON", "<" + name});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto calls = shell.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Words{"/CTIC.CFG", "/ON"}));
    EXPECT_EQ(calls[0].input, "0\r\npipes | tees\x1a tail");  // bytes as they are
  }
}

// The file of "<" is opened as it is: a link planted under its name, or
// anything but a plain file, is refused (a FIFO would wait for a writer).
// qv-command's own failures have a status of their own, never one of
// HATCH's 1 to 6.
TEST(QvCommand, RedirectionFileThatIsNoPlainFileIsRefused) {
  struct Case {
    const char* what;
    std::string message;
  } cases[] = {{"missing", "No such file or directory"},
               {"link", "Not a regular file"},
               {"fifo", "Not a regular file"},
               {"directory", "Is a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell shell;
    shell.tree.write("secret", "7\r\nanother file\'s text");
    const std::string what = c.what;
    if (what == "link") fs::create_symlink("secret", shell.tree.path("ANSWER.$$$"));
    if (what == "fifo") {
      ASSERT_EQ(::mkfifo(shell.tree.path("ANSWER.$$$").c_str(), 0600), 0);
    }
    if (what == "directory") shell.tree.makeDir("ANSWER.$$$");
    RunResult r = shell.run({"/C", "HATCH.EXE", "/ON", "<ANSWER.$$$"});
    EXPECT_EQ(r.err, "ANSWER.$$$: " + c.message + "\n");
    EXPECT_EQ(r.status, 125);
    EXPECT_TRUE(shell.calls().empty());
  }
}

// No process, no pipe: the interpreter's own trouble, not the program's.
TEST(QvCommand, TroubleInStartingTheProgramHasTheInterpretersStatus) {
  for (const Words& command :
       {Words{"/C", "ECHO", "0", "|", "HATCH.EXE"}, Words{"/C", "HATCH.EXE", "<ANSWER.$$$"}}) {
    SCOPED_TRACE(command[1]);
    Shell shell;
    shell.tree.write("ANSWER.$$$", "0\r\n");
    shell.program = QVB_COMMAND_DYNAMIC;
    preloadFaultShim(shell.tree, shell.env);
    shell.env["QVB_FAULT_CALL"] = "posix_spawn";
    shell.env["QVB_FAULT_ERRNO"] = "EAGAIN";
    RunResult r = shell.run(command);
    EXPECT_EQ(r.err, "HATCH.EXE: Resource temporarily unavailable\n");
    EXPECT_EQ(r.status, 125);
    EXPECT_TRUE(shell.calls().empty());
  }
}

TEST(QvCommand, ProgramIsFoundLikeADosProgram) {
  struct Case {
    std::string hostName;  // the program's name in bin/
    std::string asked;     // the name in the command
  };
  const Case cases[] = {{"HATCH.EXE", "HATCH.EXE"},
                        {"hatch", "HATCH.EXE"},  // a host program answers to a DOS name
                        {"hatch.sh", "HATCH.SH"},
                        {"HATCH.COM", "HATCH"},
                        {"HATCH.EXE", "hatch"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostName + " asked as " + c.asked);
    Shell shell(c.hostName);
    RunResult r = shell.run({"/C", "ECHO", "0", "|", c.asked, "/FA.ZIP"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto calls = shell.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Words{"/FA.ZIP"}));
  }
}

// A name with its extension is looked for in every place before the name
// without it; within a place, as written before another case. Each
// program's exit code tells which one ran.
TEST(QvCommand, ProgramIsLookedForEverywhereBeforeWithoutItsExtension) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> programs;  // below the tree, with exit codes
    int ran;
  } cases[] = {
      {"the extension in a later place", {{"one/hatch", 1}, {"two/Hatch.Exe", 2}}, 2},
      {"the extension in the current directory", {{"HATCH.EXE", 3}, {"one/hatch", 1}}, 3},
      {"without it when no place has it", {{"one/hatch", 1}, {"two/HATCH.COM", 2}}, 1},
      {"as written before another case", {{"one/hatch.exe", 1}, {"one/HATCH.EXE", 2}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell shell("OTHER.EXE");
    shell.tree.makeDir("one");
    shell.tree.makeDir("two");
    for (const auto& [name, code] : c.programs) {
      shell.tree.write(name, "#!/bin/sh\nexit " + std::to_string(code) + "\n");
      fs::permissions(shell.tree.path(name), fs::perms::owner_all);
    }
    shell.env["PATH"] = shell.tree.path("one") + ":" + shell.tree.path("two") + ":" +
                        shell.tree.path("one") + ":/usr/bin:/bin";
    RunResult r = shell.run({"/C", "ECHO", "0", "|", "HATCH.EXE"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.ran);
  }
}

// The caller (qv-brood) may hand the program it found for a name, in
// QVB_PROGRAM: it is run when it names that very name and can be started,
// the search is made otherwise, and the program never sees the variable.
TEST(QvCommand, ProgramHandedByTheCallerIsRunWhenItIsOne) {
  const std::string script = "#!/bin/sh\n[ -z \"$QVB_PROGRAM\" ] || exit 9\nexit 5\n";
  struct Case {
    const char* what;
    std::string handed;  // below the tree
    int status;          // 5: the handed program; 0: the one found on PATH
  } cases[] = {
      {"the handed program", "HATCH.EXE=handed/run", 5},
      {"for another name", "OTHER.EXE=handed/run", 0},
      {"for the name in another case", "hatch.exe=handed/run", 0},
      {"no program there", "HATCH.EXE=handed/gone", 0},
      {"a file that is no program", "HATCH.EXE=handed/plain", 0},
      {"a program the host can't start", "HATCH.EXE=handed/text", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell shell;
    shell.tree.write("handed/run", script);
    fs::permissions(shell.tree.path("handed/run"), fs::perms::owner_all);
    shell.tree.write("handed/plain", script);
    shell.tree.write("handed/text", "exit 5\n");  // no #! line
    fs::permissions(shell.tree.path("handed/text"), fs::perms::owner_all);
    const std::size_t eq = c.handed.find('=');
    shell.env["QVB_PROGRAM"] =
        c.handed.substr(0, eq + 1) + shell.tree.path(c.handed.substr(eq + 1));
    // The fake HATCH found on PATH would fail if it saw the variable.
    shell.env["FAKE_HATCH_ACTION"] = "noenv:QVB_PROGRAM";
    RunResult r = shell.run({"/C", "ECHO", "0", "|", "HATCH.EXE", "/FA.ZIP"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(QvCommand, MissingProgramIsABadCommand) {
  const Words commands[] = {{"/C", "NOSUCH.EXE", "x"},
                            {"/C", "ECHO", "0", "|", "NOSUCH.EXE"},
                            {"/C", "NOSUCH.EXE", "<ANSWER.$$$"},
                            {"/C", "BIN"}};  // a directory is no program
  for (const Words& command : commands) {
    SCOPED_TRACE(command.back());
    Shell shell("OTHER.EXE");
    shell.tree.write("ANSWER.$$$", "0\r\n");
    RunResult r = shell.run(command);
    EXPECT_EQ(r.err, "Bad command or file name\n");
    EXPECT_EQ(r.status, 127);
  }
}

// HATCH's 1 would read as "Error reading a file".
TEST(QvCommand, ProgramThatCannotStartHasAStatusOfItsOwn) {
  Shell shell("OTHER.EXE");
  shell.tree.write("bin/HATCH.EXE", "not a program\n");
  fs::permissions(shell.tree.path("bin/HATCH.EXE"), fs::perms::owner_all);
  RunResult r = shell.run({"/C", "ECHO", "0", "|", "HATCH.EXE"});
  EXPECT_EQ(r.err, "Cannot run HATCH.EXE\n");
  EXPECT_EQ(r.status, 126);
}

// The program's own status comes back, whether or not it read its input;
// a signal that ended it ends qv-command too.
TEST(QvCommand, ProgramsEndingIsHandedBack) {
  struct Case {
    std::string codes;
    std::string action;
    int status;
  };
  const Case cases[] = {
      {"0", "noread", 0},      {"4", "noread", 4},         {"6", "", 6},
      {"255", "", 255},        {"0", "kill:15", 256 + 15}, {"0", "kill:9", 256 + 9},
      {"0", "kill:2", 256 + 2}};
  for (const Case& c : cases) {
    for (const Words& command :
         {Words{"/C", "ECHO", "0", "|", "HATCH.EXE"}, Words{"/C", "HATCH.EXE", "<ANSWER.$$$"}}) {
      SCOPED_TRACE(c.codes + " " + c.action + " " + command[1]);
      Shell shell;
      shell.tree.write("ANSWER.$$$", "0\r\ndescription");
      shell.env["FAKE_HATCH_CODES"] = c.codes;
      shell.env["FAKE_HATCH_ACTION"] = c.action;
      RunResult r = shell.run(command);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(shell.calls().size(), 1u);
    }
  }
}

// A program's core file is kept: qv-command, ending by the same signal,
// writes no core of its own over it.
TEST(QvCommand, CrashedProgramsCoreIsNotReplaced) {
  std::ifstream patternFile("/proc/sys/kernel/core_pattern");
  std::string pattern;
  std::getline(patternFile, pattern);
  if (pattern != "core") GTEST_SKIP() << "core files don't go to the current directory";
  Shell shell;
  shell.env["FAKE_HATCH_ACTION"] = "kill:11";
  RunResult r = runProgram(
      "/bin/sh",
      {"-c", "ulimit -c unlimited 2>/dev/null || exit 99; exec \"$0\" /C ECHO 0 '|' HATCH.EXE",
       QVB_COMMAND},
      shell.tree.root, shell.env);
  if (r.status == 99) GTEST_SKIP() << "core files can't be enabled";
  EXPECT_EQ(r.status, 256 + 11);
  // Sanitized programs write no cores at all; the interpreter's core would
  // hold its command line.
  if (shell.tree.exists("core")) {
    EXPECT_EQ(shell.tree.read("core").find("/C ECHO 0 | HATCH.EXE"), std::string::npos);
  }
}

TEST(QvCommand, AnythingButSlashCIsASyntaxError) {
  const Words argLists[] = {{}, {"/K", "ECHO", "x"}, {"C", "HATCH.EXE"}, {"/CX"}};
  for (const Words& args : argLists) {
    SCOPED_TRACE(args.empty() ? "no words" : args[0]);
    Shell shell;
    RunResult r = shell.run(args);
    EXPECT_EQ(r.err, "Syntax: qv-command /C command\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 125);
    EXPECT_TRUE(shell.calls().empty());
  }
}
