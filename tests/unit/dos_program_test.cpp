// How qv-command would run a program it found: a host program, or a DOS
// program under DOSBox on the drives that QVB_DRIVE_ maps, or why it can't.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/dos.h"
#include "scratch_dir.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts them back after it.
struct Environment {
  std::map<std::string, std::optional<std::string>> saved;
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (saved.count(name) == 0) {
      const char* old = std::getenv(name.c_str());
      saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved) set(name, value);
  }
};

// C: is the scratch root, D: its bin/; the current directory is run/, a
// stand-in for DOSBox sits in tools/.
struct DosTree {
  ScratchDir dir;
  Environment env;
  DosTree() {
    dir.makeDir("run");
    file("bin/Hatch.exe", "MZ\x90\x00", 0644);
    file("bin/ZM.EXE", "ZM\x90\x00", 0644);
    file("bin/TEXT.COM", "\xB8\x05\x4C\xCD\x21", 0644);
    file("bin/HOST.COM",
         "\x7f"
         "ELF\x02\x01",
         0755);
    file("bin/SCRIPT.COM", "#!/bin/sh\nexit 0\n", 0755);
    file("bin/MZ", "MZ\x90\x00", 0644);
    file("bin/PLAIN.EXE", "not a program", 0644);
    file("bin/Tick System/HATCH.EXE", "MZ", 0644);
    file("tools/dosbox", "#!/bin/sh\n", 0755);
    fs::create_directory_symlink(dir.path("bin"), dir.path("bin-link"));
    env.set("PATH", dir.path("bin") + ":" + dir.path("tools"));
    env.set("QVB_DOSBOX", std::nullopt);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      env.set(std::string("QVB_DRIVE_") + letter, std::nullopt);
    }
    env.set("QVB_DRIVE_C", dir.root);
    env.set("QVB_DRIVE_D", dir.path("bin"));
  }
  void file(const std::string& relative, std::string_view bytes, mode_t mode) const {
    ::chmod(dir.write(relative, bytes).c_str(), mode);
  }
  dos::ProgramPlan plan(const std::string& relative) const {
    InDirectory in(dir.path("run"));
    return dos::planProgram(dir.path(relative));
  }
};

}  // namespace

TEST(DosProgram, WhatIsADosProgramAndWhereItRuns) {
  struct Case {
    std::string program;
    dos::ProgramWay way;
    std::string dosPath;
  };
  const Case cases[] = {
      {"bin/Hatch.exe", dos::ProgramWay::Dosbox, "D:\\HATCH.EXE"},  // the closest drive
      {"bin/ZM.EXE", dos::ProgramWay::Dosbox, "D:\\ZM.EXE"},
      {"bin/TEXT.COM", dos::ProgramWay::Dosbox, "D:\\TEXT.COM"},  // a .COM has no header
      {"bin-link/TEXT.COM", dos::ProgramWay::Dosbox, "D:\\TEXT.COM"},
      {"bin/HOST.COM", dos::ProgramWay::Host, ""},
      {"bin/SCRIPT.COM", dos::ProgramWay::Host, ""},
      {"bin/MZ", dos::ProgramWay::Host, ""},  // DOS runs only .COM and .EXE files
      {"bin/PLAIN.EXE", dos::ProgramWay::Host, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    DosTree tree;
    const dos::ProgramPlan plan = tree.plan(c.program);
    EXPECT_EQ(plan.way, c.way);
    EXPECT_EQ(plan.program, c.dosPath);
    if (c.way == dos::ProgramWay::Dosbox) {
      EXPECT_EQ(plan.dosbox, tree.dir.path("tools/dosbox"));
      EXPECT_EQ(plan.directory, "C:\\RUN");
      EXPECT_EQ(plan.problem, "");
    }
  }
}

TEST(DosProgram, WhatKeepsADosProgramFromRunning) {
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> env;
    std::string program;
    dos::ProgramWay way;
    std::string problem;  // {} stands for the scratch root
  };
  const Case cases[] = {
      {"no DOSBox",
       {{"PATH", "{}/bin"}},
       "bin/Hatch.exe",
       dos::ProgramWay::DosWithoutDosbox,
       "it is a DOS program and there is no dosbox on PATH (nor one named by QVB_DOSBOX)"},
      {"QVB_DOSBOX names nothing",
       {{"QVB_DOSBOX", "{}/nosuch"}},
       "bin/Hatch.exe",
       dos::ProgramWay::DosWithoutDosbox,
       "QVB_DOSBOX names no program that can be started: {}/nosuch"},
      {"program on no drive",
       {{"QVB_DRIVE_D", std::nullopt}, {"QVB_DRIVE_C", "{}/run"}},
       "bin/Hatch.exe",
       dos::ProgramWay::DosOffDrive,
       "the program {}/bin/Hatch.exe lies on no drive that a QVB_DRIVE_ variable maps"},
      {"current directory on no drive",
       {{"QVB_DRIVE_C", std::nullopt}},
       "bin/Hatch.exe",
       dos::ProgramWay::DosOffDrive,
       "the current directory {}/run lies on no drive that a QVB_DRIVE_ variable maps"},
      {"a name DOS can't use",
       {},
       "bin/Tick System/HATCH.EXE",
       dos::ProgramWay::DosOffDrive,
       "the program {}/bin/Tick System/HATCH.EXE has a name that DOS can't use: Tick System"},
      {"drive Z:",
       {{"QVB_DRIVE_Z", "{}"}},
       "bin/Hatch.exe",
       dos::ProgramWay::DosOffDrive,
       "drive Z: is DOSBox's own, so QVB_DRIVE_Z can't be mounted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosTree tree;
    const auto rooted = [&](std::string text) {
      for (std::size_t at; (at = text.find("{}")) != std::string::npos;) {
        text.replace(at, 2, tree.dir.root);
      }
      return text;
    };
    for (const auto& [name, value] : c.env) {
      tree.env.set(name, value ? std::optional<std::string>(rooted(*value)) : std::nullopt);
    }
    const dos::ProgramPlan plan = tree.plan(c.program);
    EXPECT_EQ(plan.way, c.way);
    EXPECT_EQ(plan.problem, rooted(c.problem));
  }
}

// A DOS tree copied to the host has no execute bits: qv-command's search
// finds its programs anyway, and only those.
TEST(DosProgram, SearchFindsDosProgramsWithoutExecuteBits) {
  DosTree tree;
  InDirectory in(tree.dir.path("run"));
  const auto found = [](std::string_view name, dos::ProgramSearch search) {
    return dos::findProgram(name, true, search);
  };
  EXPECT_EQ(found("HATCH.EXE", dos::ProgramSearch::AlsoDos), tree.dir.path("bin/Hatch.exe"));
  EXPECT_EQ(found("TEXT", dos::ProgramSearch::AlsoDos), tree.dir.path("bin/TEXT.COM"));
  EXPECT_EQ(found("HATCH.EXE", dos::ProgramSearch::Host), "");
  EXPECT_EQ(found("PLAIN.EXE", dos::ProgramSearch::AlsoDos), "");
  EXPECT_EQ(found("MZ", dos::ProgramSearch::AlsoDos), "");
}

// The program a run starts for each file (COMSPEC, by a path; HATCH, along
// PATH) is looked for anew each time: one changed between two lookups, as
// between two files hatched, is what the search finds then.
TEST(DosProgram, SearchFollowsAProgramChangedBetweenTwoLookups) {
  for (dos::DirectoryCaching mode : {dos::DirectoryCaching::Off, dos::DirectoryCaching::ReadOnce,
                                     dos::DirectoryCaching::Watched}) {
    SCOPED_TRACE(static_cast<int>(mode));
    DosTree tree;
    InDirectory in(tree.dir.path("run"));
    dos::setDirectoryCaching(mode, 0);
    const std::string upper = tree.dir.path("bin/HOST.COM");
    const std::string lower = tree.dir.path("bin/host.com");
    const auto expect = [](const std::string& byPath, const std::string& alongPath) {
      for (int ask = 0; ask < 2; ++ask) {
        EXPECT_EQ(dos::findProgram("D:\\host.com", false, dos::ProgramSearch::Host), byPath);
        EXPECT_EQ(dos::findProgram("host.com", false, dos::ProgramSearch::Host), alongPath);
      }
      EXPECT_EQ(dos::findProgram("D:\\HOST.COM", false, dos::ProgramSearch::Host),
                byPath.empty() ? "" : byPath.substr(0, byPath.size() - 8) + "HOST.COM");
    };
    expect(upper, upper);
    tree.file("bin/host.com",
              "\x7f"
              "ELF\x02\x01",
              0755);  // as written wins
    dos::revalidateDirectoryCache();
    expect(lower, lower);
    ::chmod(lower.c_str(), 0644);  // there as written, but no program
    dos::revalidateDirectoryCache();
    EXPECT_EQ(dos::findProgram("D:\\host.com", false, dos::ProgramSearch::Host), "");
    EXPECT_EQ(dos::findProgram("host.com", false, dos::ProgramSearch::Host), "");
    ::unlink(lower.c_str());
    dos::revalidateDirectoryCache();
    expect(upper, upper);
    ::chmod(upper.c_str(), 0644);
    dos::revalidateDirectoryCache();
    expect("", "");
    dos::setDirectoryCaching(dos::DirectoryCaching::Off);
  }
}

// A settled program that was found executable is not asked about again
// while its identity holds: taking its execute bit (a change of its status
// time), or putting another file in its place, is seen at the next lookup.
TEST(DosProgram, SettledProgramChangedBetweenTwoLookupsIsSeen) {
  DosTree tree;
  InDirectory in(tree.dir.path("run"));
  const std::string host = tree.dir.path("bin/HOST.COM");
  const std::string other = tree.dir.path("bin/OTHER");
  tree.file("bin/OTHER",
            "\x7f"
            "ELF\x02\x01",
            0644);
  settleFiles({host, other});
  const auto found = [] {
    return dos::findProgram("D:\\HOST.COM", false, dos::ProgramSearch::Host);
  };
  EXPECT_EQ(found(), host);
  EXPECT_EQ(found(), host);
  ::chmod(host.c_str(), 0644);
  EXPECT_EQ(found(), "");
  ::chmod(host.c_str(), 0755);
  EXPECT_EQ(found(), host);
  ::rename(other.c_str(), host.c_str());  // settled, but no program
  EXPECT_EQ(found(), "");
}

// The caller hands the interpreter the HATCH it found only when the host
// runs it itself, which the interpreter then starts without a look of its
// own: a DOS one, with execute bits or without, is left to the
// interpreter's checks, also one renamed over a settled host program.
TEST(DosProgram, OnlyAHostProgramIsHandedToTheInterpreter) {
  DosTree tree;
  InDirectory in(tree.dir.path("run"));
  tree.env.set("PATH", tree.dir.path("tools"));
  tree.file("tools/interpreter", "#!/bin/sh\nprintf %s \"$QVB_PROGRAM\" > handed\n", 0755);
  const std::string hatch = tree.dir.path("tools/HATCH.EXE");
  const std::string dos = tree.dir.path("tools/DOS.EXE");
  tree.file("tools/HATCH.EXE", "#!/bin/sh\nexit 0\n", 0755);
  tree.file("tools/DOS.EXE", "MZ\x90\x00", 0755);
  settleFiles({hatch, dos});
  dos::setDirectoryCaching(dos::DirectoryCaching::Watched, 0);
  const auto handed = [&] {
    ::unlink("handed");
    EXPECT_EQ(dos::runProgram({tree.dir.path("tools/interpreter")}, "HATCH.EXE"),
              (dos::ChildResult{dos::ChildResult::End::Exited, 0}));
    std::ifstream file("handed", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_EQ(handed(), "HATCH.EXE=" + hatch);
  EXPECT_EQ(handed(), "HATCH.EXE=" + hatch);  // as it was
  ::rename(dos.c_str(), hatch.c_str());
  dos::revalidateDirectoryCache();
  EXPECT_EQ(handed(), "");
  ::chmod(hatch.c_str(), 0644);
  dos::revalidateDirectoryCache();
  EXPECT_EQ(handed(), "");
  dos::setDirectoryCaching(dos::DirectoryCaching::Off);
}

// A program is started with the end signals that this one catches at
// their default, and with those it was started ignoring (nohup) ignored.
// What the program was started with is what it has at its first child: each
// case runs in a process of its own.
TEST(DosProgram, ProgramStartsWithTheSignalsAsThisOneWasStarted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto startedWithHangupIgnored = [] {
    // Made and removed here: the process ends without running destructors.
    ScratchDir dir;
    const std::string out = dir.path("ignored");
    const auto end = [&dir](int code) {
      std::filesystem::remove_all(dir.root);
      std::_Exit(code);
    };
    // As if started with them at their default, whatever the suite was
    // started with (a shell's background job has Ctrl-C ignored).
    for (int sig : {SIGINT, SIGTERM}) ::signal(sig, SIG_DFL);
    ::signal(SIGHUP, SIG_IGN);
    for (int child = 0; child < 2; ++child) {
      const dos::ChildResult result =
          dos::runProgram({"/bin/sh", "-c", "grep ^SigIgn: /proc/$$/status >" + out}, "");
      if (result != dos::ChildResult{dos::ChildResult::End::Exited, 0}) end(2);
      std::ifstream in(out);
      std::string line;
      std::getline(in, line);
      if (line.size() <= 8) end(3);
      const unsigned long long ignored = std::stoull(line.substr(8), nullptr, 16);
      const auto bit = [](int sig) { return 1ull << (sig - 1); };
      if ((ignored & bit(SIGHUP)) == 0) end(4);
      if ((ignored & (bit(SIGINT) | bit(SIGTERM))) != 0) end(5);
    }
    end(0);
  };
  EXPECT_EXIT(startedWithHangupIgnored(), ::testing::ExitedWithCode(0), "");
}

// Between two children an end signal does what it did before the first:
// it ends the program at once. The file that the program made for the next
// child (the answer file) goes with it, before a child as after one, and
// nothing else does. Each case runs in a process of its own (the signals as
// it was started with them), which looks at what its child left.
TEST(DosProgram, EndSignalBetweenChildrenEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int sig;
    bool childBefore;
    const char* named;  // what removeIfSignalled was told last
  } cases[] = {{SIGINT, true, "ANSWER.$$$"},
               {SIGTERM, true, "ANSWER.$$$"},
               {SIGHUP, true, "ANSWER.$$$"},
               {SIGINT, false, "ANSWER.$$$"},
               {SIGTERM, false, "ANSWER.$$$"},
               {SIGHUP, false, "ANSWER.$$$"},
               {SIGTERM, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.childBefore ? ", a child before" : "") +
                 ", named: " + c.named);
    const auto signalled = [&c] {
      ScratchDir dir;
      dir.write("ANSWER.$$$", "0\r\n");
      dir.write("OTHER.$$$", "0\r\n");
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::signal(c.sig, SIG_DFL);  // whatever the suite was started with
        if (::chdir(dir.root.c_str()) != 0) std::_Exit(2);
        if (c.childBefore && dos::runProgram({"/bin/true"}, "") !=
                                 dos::ChildResult{dos::ChildResult::End::Exited, 0}) {
          std::_Exit(2);
        }
        dos::removeIfSignalled("OTHER.$$$");
        dos::removeIfSignalled("ANSWER.$$$");
        dos::removeIfSignalled(c.named);
        ::kill(::getpid(), c.sig);
        std::_Exit(0);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      const bool ended = WIFSIGNALED(status) && WTERMSIG(status) == c.sig;
      const bool answer = fs::exists(dir.path("ANSWER.$$$"));
      const bool other = fs::exists(dir.path("OTHER.$$$"));
      fs::remove_all(dir.root);
      if (!ended) std::_Exit(3);
      if (answer != (*c.named == '\0')) std::_Exit(4);
      std::_Exit(other ? 0 : 5);
    };
    EXPECT_EXIT(signalled(), ::testing::ExitedWithCode(0), "");
  }
}
