// The console on a terminal: glyphs in UTF-8 when the locale speaks it, the
// screen cleared; redirected, the code page 437 bytes exactly and no clear.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "run_lines.h"

using namespace qvbtest;

namespace {

const std::string kClear = "\x1b[2J\x1b[H";

// Runs the program with a pseudo-terminal as its standard streams, in raw
// mode so that the bytes arrive as written, and returns all it wrote.
RunResult runOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                        const std::map<std::string, std::string>& env) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return {};
  }
  const std::string slaveName = ::ptsname(master);
  ExecWords exec(QVB_BROOD, args, env);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int slave = ::open(slaveName.c_str(), O_RDWR);
    if (slave < 0) ::_exit(125);
    struct termios mode {};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(master);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(QVB_BROOD, exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  RunResult r;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      r.out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once every writer on the terminal has closed it
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
  return r;
}

// The glyphs the walk writes, in UTF-8; any other high byte is a fault here.
std::string toUtf8(std::string_view cp437) {
  const std::map<unsigned char, std::string> glyphs = {
      {0xAF, "\u00BB"}, {0xC4, "\u2500"}, {0xDC, "\u2584"}, {0xDB, "\u2588"},
      {0xB0, "\u2591"}, {0xB1, "\u2592"}, {0xB2, "\u2593"},
  };
  std::string out;
  for (char c : cp437) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 128) {
      out += c;
    } else {
      auto it = glyphs.find(byte);
      EXPECT_NE(it, glyphs.end()) << "unexpected byte " << int{byte};
      if (it != glyphs.end()) out += it->second;
    }
  }
  return out;
}

// One area with a missing listing and one with a file to hatch: every glyph
// of the title, the Reading lines, Now Processing and the HATCH banner.
void everyGlyph(Bbs& bbs) {
  bbs.areaList("NONE\r\nFILES1\r\n");
  bbs.listing("FILES1", dirHeader(1) + dirEntry("NEWTOOL .ZIP", "A new tool"));
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\FILES\\"));
  bbs.tree.write("c/FILES/NEWTOOL.ZIP", "zip");
}

std::string everyGlyphLines() {
  return startLines() + unableLine("NONE") + readingLine("FILES1", 1) +
         hatchLines("NEWTOOL.ZIP", "FILES1");
}

TEST(Terminal, Utf8TerminalGetsUtf8GlyphsAndAClearedScreen) {
  Bbs bbs;
  everyGlyph(bbs);
  auto env = bbs.env;
  env["LC_ALL"] = "C.UTF-8";
  RunResult r = runOnTerminal({bbs.tickConfig, "0"}, bbs.runDir(), env);
  EXPECT_EQ(r.out, kClear + toUtf8(everyGlyphLines()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.hatchCalls().size(), 1u);
}

TEST(Terminal, OtherTerminalGetsTheBytesAndAClearedScreen) {
  Bbs bbs;
  everyGlyph(bbs);
  auto env = bbs.env;
  env["LC_ALL"] = "C";
  RunResult r = runOnTerminal({bbs.tickConfig, "0"}, bbs.runDir(), env);
  EXPECT_EQ(r.out, kClear + everyGlyphLines());
  EXPECT_EQ(r.status, 0);
}

TEST(Terminal, SyntaxScreenIsClearedToo) {
  Bbs bbs;
  auto env = bbs.env;
  env["LANG"] = "C.UTF-8";
  RunResult r = runOnTerminal({}, bbs.runDir(), env);
  EXPECT_EQ(r.out.substr(0, kClear.size() + toUtf8(titleScreen()).size()),
            kClear + toUtf8(titleScreen()));
  EXPECT_EQ(r.status, 1);
}

// Redirected output keeps the bytes, whatever the locale.
TEST(Terminal, RedirectedOutputKeepsTheBytes) {
  Bbs bbs;
  everyGlyph(bbs);
  bbs.env["LC_ALL"] = "C.UTF-8";
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, everyGlyphLines());
  EXPECT_EQ(r.out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
