// Interrupted while HATCH runs (Ctrl-C, kill, a hangup): the program waits
// for HATCH, which gets the signal too, deletes the answer file, writes out
// its output and ends by the same signal; nothing is left running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;

namespace {

// What the run has written when its HATCH, in the answer-file form, is
// interrupted.
const std::string kUpToHatch =
    startLines() + readingLine("FILES1", 1) + hatchLines("ONE.ZIP", "FILES1", true);

// A run whose HATCH waits for a file that never comes.
struct HeldInHatch : OneFileBbs {
  HeldInHatch() : OneFileBbs("one | two") {
    env["FAKE_HATCH_ACTION"] = "wait:" + tree.path("never");
  }
};

}  // namespace

// Sent to the program alone (kill PID), it is passed on to HATCH; sent to
// the whole process group (kill -PGID), HATCH has it already.
TEST(Signal, SignalDuringAHatchRunEndsTheRunCleanly) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool group : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (group ? " to the group" : " to qv-brood"));
      HeldInHatch bbs;
      int out[2];
      ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
      int streams[3] = {
          ::open("/dev/null", O_RDONLY | O_CLOEXEC), out[1],
          ::open(bbs.tree.path("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
      int pid = startProgram(QVB_BROOD, {bbs.tickConfig, "0"}, bbs.runDir(), bbs.env, streams);
      for (int fd : streams) ::close(fd);
      ASSERT_TRUE(waitForText(bbs.tree.path("hatch.log"), "END\n"));
      ::kill(group ? -pid : pid, sig);
      EXPECT_EQ(waitForProgram(pid), 256 + sig);
      // Every process that held the output has ended when its end is seen.
      bool closed = false;
      EXPECT_EQ(readOutput(out[0], 10000, &closed), kUpToHatch);
      EXPECT_TRUE(closed) << "a process of the run is left running";
      if (!closed) ::kill(-pid, SIGKILL);
      ::close(out[0]);
      EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
      EXPECT_EQ(bbs.tree.read("stderr"), "");
    }
  }
}

// Ctrl-C on the terminal reaches the terminal's whole foreground group.
TEST(Signal, CtrlCOnTheTerminalEndsTheRunCleanly) {
  HeldInHatch bbs;
  auto env = bbs.env;
  env["LC_ALL"] = "C";
  TerminalRun run = startOnTerminal(QVB_BROOD, {bbs.tickConfig, "0"}, bbs.runDir(), env,
                                    /*keyboardSignals=*/true);
  ASSERT_TRUE(waitForText(bbs.tree.path("hatch.log"), "END\n"));
  ASSERT_EQ(::write(run.master, "\x03", 1), 1);
  EXPECT_EQ(waitForProgram(run.pid), 256 + SIGINT);
  bool closed = false;
  EXPECT_EQ(readOutput(run.master, 10000, &closed), "\x1b[2J\x1b[H" + kUpToHatch);
  EXPECT_TRUE(closed) << "a process of the run is left running";
  if (!closed) ::kill(-run.pid, SIGKILL);
  ::close(run.master);
  EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
}
