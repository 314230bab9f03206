// Two runs in one BBS directory would share the answer file: while one
// runs, another ends at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;

// The first run is held in its HATCH run, answer file written; a second
// run (even one that would only show the syntax screen, whose exit deletes
// an answer file) ends at once with its line and status 1 and leaves the
// first one alone. Once the first has ended, the next run works.
TEST(ConcurrentRun, SecondRunInTheSameDirectoryEndsAtOnce) {
  OneFileBbs bbs("one | two");
  bbs.env["FAKE_HATCH_ACTION"] = "wait:" + bbs.tree.path("go");
  int streams[3] = {::open("/dev/null", O_RDONLY | O_CLOEXEC),
                    ::open(bbs.tree.path("stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644),
                    ::open(bbs.tree.path("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
  int first = startProgram(QVB_BROOD, {bbs.tickConfig, "0"}, bbs.runDir(), bbs.env, streams);
  for (int fd : streams) ::close(fd);
  ASSERT_TRUE(waitForText(bbs.tree.path("hatch.log"), "END\n"));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{bbs.tickConfig, "0"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(args.size());
    RunResult second = bbs.run(args);
    EXPECT_EQ(second.err, "QV-BROOD.$$$: Another run is using this directory\n");
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(bbs.tree.exists("run/QV-BROOD.$$$"));
  }

  bbs.tree.write("go", "");
  EXPECT_EQ(waitForProgram(first), 0);
  EXPECT_EQ(bbs.tree.read("stdout"),
            startLines() + readingLine("FILES1", 1) + hatchLines("ONE.ZIP", "FILES1", true));
  EXPECT_EQ(bbs.tree.read("stderr"), "");
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].input, "0\r\none | two");

  RunResult later = bbs.run();
  EXPECT_EQ(later.err, "");
  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(bbs.hatchCalls().size(), 2u);
}

// Where the directory can't be locked at all (it can't be opened for
// reading, or its file system has no locks), the run goes on as before.
TEST(ConcurrentRun, DirectoryThatCantBeLockedIsRunUnlocked) {
  for (const char* call : {"open", "flock"}) {
    SCOPED_TRACE(call);
    OneFileBbs bbs;
    preloadFaultShim(bbs.tree, bbs.env);
    bbs.env["QVB_FAULT_PROGRAM"] = "qv-brood";
    bbs.env["QVB_FAULT_CALL"] = call;
    bbs.env["QVB_FAULT_PATH"] = ".";
    bbs.env["QVB_FAULT_ERRNO"] = std::string(call) == "open" ? "EACCES" : "ENOLCK";
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1) + hatchLines("ONE.ZIP", "FILES1"));
    EXPECT_EQ(r.status, 0);
  }
}
