// The standard streams as a hostile host hands them over: closed, or
// non-blocking with a reader that pauses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;

namespace {

std::string twoDigits(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", i);
  return text;
}

// One area of `count` new files, each hatched in the short form.
struct ManyFiles : Bbs {
  explicit ManyFiles(int count) {
    Area area;
    for (int i = 0; i < count; ++i) area.entries.push_back({"F" + twoDigits(i) + ".ZIP", "File"});
    addAreas(*this, {area});
  }
  std::string lines(int count) const {
    std::string out = startLines() + readingLine("FILES1", count);
    for (int i = 0; i < count; ++i) out += hatchLines("F" + twoDigits(i) + ".ZIP", "FILES1");
    return out;
  }
};

}  // namespace

// A standard descriptor that the caller left closed is the null device for
// HATCH, never the first file the program opened after it (HATCH would
// write its console text into it). qv-brood's own run is not disturbed.
TEST(StandardStreams, ClosedDescriptorIsTheNullDeviceForHatch) {
  struct Case {
    const char* program;
    int closed;
  } cases[] = {{QVB_BROOD, 1}, {QVB_BROOD, 2}, {QVB_COMMAND, 0}, {QVB_COMMAND, 1}};
  for (const Case& c : cases) {
    const bool brood = std::string(c.program) == QVB_BROOD;
    SCOPED_TRACE(std::string(brood ? "qv-brood" : "qv-command") + " without descriptor " +
                 std::to_string(c.closed));
    ManyFiles bbs(1);
    bbs.env["FAKE_HATCH_ACTION"] = "fds:" + bbs.tree.path("fds");
    const std::vector<std::string> args =
        brood ? std::vector<std::string>{bbs.tickConfig, "0"}
              : std::vector<std::string>{"/C", "HATCH.EXE", "/FF00.ZIP"};
    int streams[3] = {
        ::open("/dev/null", O_RDONLY | O_CLOEXEC),
        ::open(bbs.tree.path("stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644),
        ::open(bbs.tree.path("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
    ::close(streams[c.closed]);
    streams[c.closed] = -1;
    int pid = startProgram(c.program, args, bbs.runDir(), bbs.env, streams);
    for (int fd : streams) {
      if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(waitForProgram(pid), 0);
    std::vector<std::string> seen;
    std::string fds = bbs.tree.read("fds");
    for (std::size_t at = 0, end; (end = fds.find('\n', at)) != std::string::npos; at = end + 1) {
      seen.push_back(fds.substr(at, end - at));
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[static_cast<std::size_t>(c.closed)], "/dev/null");
    if (brood && c.closed != 1) {
      EXPECT_EQ(bbs.tree.read("stdout"), bbs.lines(1));
    }
    if (c.closed != 2) {
      EXPECT_EQ(bbs.tree.read("stderr"), "");
    }
    EXPECT_EQ(bbs.hatchCalls().size(), 1u);
  }
}

// A pipe whose writing end is non-blocking and whose reader pauses until
// the pipe is full: the program waits until it can write again, and every
// line reaches the reader.
TEST(StandardStreams, NonBlockingOutputLosesNoLine) {
  constexpr int kFiles = 60;  // far more output than the pipe holds
  ManyFiles bbs(kFiles);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  ASSERT_GE(::fcntl(pipeFds[0], F_SETPIPE_SZ, 4096), 4096);
  ASSERT_EQ(::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK), 0);
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int err = ::open(bbs.tree.path("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  int pid =
      startProgram(QVB_BROOD, {bbs.tickConfig, "0"}, bbs.runDir(), bbs.env, {in, pipeFds[1], err});
  ::close(pipeFds[1]);
  ::close(in);
  ::close(err);
  // Paused until the pipe is nearly full, and a little longer, so that the
  // program meets a full pipe.
  for (int waited = 0, held = 0; waited < 500 && held < 3000; ++waited) {
    ::usleep(10000);
    ::ioctl(pipeFds[0], FIONREAD, &held);
  }
  ::usleep(200000);
  bool closed = false;
  const std::string out = readOutput(pipeFds[0], kRunTimeoutSeconds * 1000, &closed);
  EXPECT_TRUE(closed);
  ::close(pipeFds[0]);
  EXPECT_EQ(waitForProgram(pid), 0);
  const std::string expected = bbs.lines(kFiles);
  EXPECT_EQ(out.size(), expected.size());  // without all of both in the message
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(bbs.tree.read("stderr"), "");
  EXPECT_EQ(bbs.hatchCalls().size(), static_cast<std::size_t>(kFiles));
}
