// The console on a terminal: glyphs in UTF-8 when the locale speaks it, the
// screen cleared; redirected, the code page 437 bytes exactly and no clear.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;

namespace {

const std::string kClear = "\x1b[2J\x1b[H";

// Runs the program on a pseudo-terminal and returns all it wrote.
RunResult runOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                        const std::map<std::string, std::string>& env) {
  TerminalRun run = startOnTerminal(QVB_BROOD, args, cwd, env);
  RunResult r;
  r.out = readOutput(run.master, kRunTimeoutSeconds * 1000);
  r.status = waitForProgram(run.pid);
  ::close(run.master);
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

// A terminal shows each line as soon as it is complete, not when a buffer
// fills or HATCH starts: stopped as it opens UPLOADS.DAT for the first file,
// the program has shown every line before it, and no part of the next.
TEST(Terminal, EachLineShowsAsSoonAsItIsComplete) {
  Bbs bbs;
  everyGlyph(bbs);
  auto env = bbs.env;
  env["LC_ALL"] = "C";
  preloadFaultShim(bbs.tree, env);
  env["QVB_FAULT_CALL"] = "open";
  env["QVB_FAULT_PATH"] = "UPLOADS.DAT";
  env["QVB_FAULT_STOP"] = "1";
  env["QVB_FAULT_PROGRAM"] = "qv-brood";
  TerminalRun run = startOnTerminal(QVB_BROOD, {bbs.tickConfig, "0"}, bbs.runDir(), env);
  int status = 0;
  ASSERT_EQ(::waitpid(run.pid, &status, WUNTRACED), run.pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  const std::string early = readOutput(run.master, 200);
  EXPECT_EQ(early, kClear + startLines() + unableLine("NONE") + readingLine("FILES1", 1));
  ::kill(run.pid, SIGCONT);
  const std::string rest = readOutput(run.master, kRunTimeoutSeconds * 1000);
  EXPECT_EQ(early + rest, kClear + everyGlyphLines());
  EXPECT_EQ(waitForProgram(run.pid), 0);
  ::close(run.master);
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
