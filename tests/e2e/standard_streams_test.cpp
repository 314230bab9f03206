// The standard streams as a hostile host hands them over: closed, or
// non-blocking with a reader that pauses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "harness.h"
#include "run_lines.h"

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
    areaList("FILES1\r\n");
    std::string dir = dirHeader(count);
    for (int i = 0; i < count; ++i) {
      dir += dirEntry("F" + twoDigits(i) + "     .ZIP", "File");
      tree.write("c/FILES/F" + twoDigits(i) + ".ZIP", "z");
    }
    listing("FILES1", dir);
    uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\FILES\\"));
  }
  std::string lines(int count) const {
    std::string out = startLines() + readingLine("FILES1", count);
    for (int i = 0; i < count; ++i) out += hatchLines("F" + twoDigits(i) + ".ZIP", "FILES1");
    return out;
  }
};

int readAll(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n == 0 ? 0 : errno;
    }
  }
}

}  // namespace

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
  std::string out;
  EXPECT_EQ(readAll(pipeFds[0], out), 0);
  ::close(pipeFds[0]);
  EXPECT_EQ(waitForProgram(pid), 0);
  const std::string expected = bbs.lines(kFiles);
  EXPECT_EQ(out.size(), expected.size());  // without all of both in the message
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(bbs.tree.read("stderr"), "");
  EXPECT_EQ(bbs.hatchCalls().size(), static_cast<std::size_t>(kFiles));
}
