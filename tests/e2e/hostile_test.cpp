// Listing entries written by uploaders: names that would reach outside the
// area's directories or into a command, descriptions that would steer the
// command interpreter or the console, length bytes that run into the next
// fields. Each is passed over with its message or hatched safely.
#include <gtest/gtest.h>

#include <filesystem>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;

namespace {

// One area whose two directories are C:\FILES\, and a short COMSPEC, so the
// command form doesn't hang on the length of the build's path.
struct HostileBbs : Bbs {
  HostileBbs() {
    addAreas(*this, {Area{}});  // each test writes the area's listing
    std::filesystem::copy_file(QVB_COMMAND, tree.path("bin/CMD"));
    env["COMSPEC"] = "CMD";
    // A program that would run if a description ever became a command.
    tree.write("bin/EVIL", "#!/bin/sh\necho ran > " + tree.path("evil-ran") + "\n");
    std::filesystem::permissions(tree.path("bin/EVIL"), std::filesystem::perms::owner_all);
  }
};

}  // namespace

TEST(Hostile, NamesThatAreNoPlainDosFileNameArePassedOverWithTheirMessage) {
  struct Case {
    std::string nameField;
    std::string shown;  // the compact name as the message shows it
    std::string trap;   // a file a careless walk would find (empty: none)
  } cases[] = {
      {bbsText("..\\SEC.ZIP", 12), "..\\SEC.ZIP", "c/SEC.ZIP"},
      {bbsText("^1..\\SEC.ZIP", 12), "..\\SEC.ZIP", ""},  // a colour code hides the dots
      {bbsText("SUB\\X   .ZIP", 12), "SUB\\X.ZIP", "c/FILES/SUB/X.ZIP"},
      {bbsText("SUB/X   .ZIP", 12), "SUB/X.ZIP", ""},
      {bbsText("C:SEC   .ZIP", 12), "C:SEC.ZIP", "c/FILES/C:SEC.ZIP"},
      {bbsText("*       .ZIP", 12), "*.ZIP", "c/FILES/*.ZIP"},
      {bbsText("X?      .ZIP", 12), "X?.ZIP", "c/FILES/X?.ZIP"},
      {bbsText("A|B     .ZIP", 12), "A|B.ZIP", "c/FILES/A|B.ZIP"},
      {bbsText("A<B     .ZIP", 12), "A<B.ZIP", "c/FILES/A<B.ZIP"},
      {bbsText("A>B     .ZIP", 12), "A>B.ZIP", "c/FILES/A>B.ZIP"},
      {bbsText("A\"B     .ZIP", 12), "A\"B.ZIP", "c/FILES/A\"B.ZIP"},
      {bbsText("\x1b[2J    .ZIP", 12), "?[2J.ZIP", "c/FILES/\x1b[2J.ZIP"},
      {bbsText("A\a\bB    .ZIP", 12), "A??B.ZIP", ""},
      {bbsText("A\tB\r\n   .ZIP", 12), "A?B??.ZIP", ""},
      {bbsText("A\x7f      .ZIP", 12), "A?.ZIP", "c/FILES/A\x7f.ZIP"},
      {bbsText("FILE    .Z P", 12), "FILE.Z P", "c/FILES/FILE.Z P"},
      {bbsText("        .ZIP", 12), ".ZIP", "c/FILES/.ZIP"},
      {bbsText("", 12), ".", ""},
      {bbsText("..", 12), "..", ""},
      // DOS devices: no listing can name a file of theirs.
      {bbsText("NUL     .ZIP", 12), "NUL.ZIP", "c/FILES/NUL.ZIP"},
      {bbsText("con     .   ", 12), "con.", "c/FILES/con"},
      {bbsText("LPT1    .   ", 12), "LPT1.", "c/FILES/LPT1"},
      {bbsText("COM1    .LZH", 12), "COM1.LZH", "c/FILES/COM1.LZH"},
      {bbsText("PRN     .DOC", 12), "PRN.DOC", "c/FILES/PRN.DOC"},
      {bbsText("CONIN$  .   ", 12), "CONIN$.", "c/FILES/CONIN$"},
      {bbsTextRaw(255, "GOOD    .ZIP", 12), ".", "c/FILES/GOOD.ZIP"},
      // The name's length byte runs on into the description's field.
      {bbsTextRaw(20, "LONGNAME.ZIP", 12), "LONGNAME.ZIP?Hello", "c/FILES/LONGNAME.ZIP\x05Hello"},
  };
  HostileBbs bbs;
  std::string records;
  std::string expected;
  for (const Case& c : cases) {
    records += dirRecordRaw(c.nameField, bbsText("Hello", 60));
    expected += c.shown + ":  Invalid file name in FILES1.DIR\n";
    if (!c.trap.empty()) bbs.tree.write(c.trap, "trap");
  }
  const int count = static_cast<int>(std::size(cases)) + 1;
  bbs.listing("FILES1", dirHeader(count) + records + dirEntry("LAST    .ZIP", "Last"));
  bbs.tree.write("c/FILES/LAST.ZIP", "last");
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", count) + expected +
                       hatchLines("LAST.ZIP", "FILES1"));
  EXPECT_EQ(r.status, 0);
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[2], "/FLAST.ZIP");
}

// Descriptions reach HATCH as one /D word or in the answer file, byte for
// byte; a pipe or redirection in them never becomes a second command or a
// file, and the console never shows them.
TEST(Hostile, DescriptionsReachHatchWhole) {
  struct Case {
    std::string field;
    bool longForm;
    std::string got;  // the /D word's text, or what follows the days in the answer
  } cases[] = {
      {bbsText("a | EVIL", 60), true, "a | EVIL"},
      {bbsText("x > OUT.TXT", 60), true, "x > OUT.TXT"},
      {bbsText("y < ..\\..\\c\\SECRET", 60), true, "y < ..\\..\\c\\SECRET"},
      {bbsText("\x1b[2J\x1b[31mRed & EVIL; `EVIL` $(EVIL) \"q\"", 60), false,
       "\x1b[2J\x1b[31mRed & EVIL; `EVIL` $(EVIL) \"q\""},
      {bbsTextRaw(12, std::string("before\0after", 12), 60), false, "before"},
      // A length byte of 127 runs past the field: the text is clipped to 61
      // characters, and a pipe past them goes with the rest.
      {"\x7f" + std::string(65, 'x') + "|" + std::string(66, 'x'), false, std::string(61, 'x')},
      {bbsTextRaw(127, "^1" + std::string(50, 'y') + "<", 60), true, std::string(50, 'y') + "<"},
  };
  HostileBbs bbs;
  std::string records;
  std::string expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "D" + std::to_string(i + 1) + ".ZIP";
    records +=
        dirRecordRaw(bbsText("D" + std::to_string(i + 1) + "      .ZIP", 12), cases[i].field);
    bbs.tree.write("c/FILES/" + name, "d");
    expected += hatchLines(name, "FILES1", cases[i].longForm);
  }
  bbs.listing("FILES1", dirHeader(static_cast<int>(std::size(cases))) + records);
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            startLines() + readingLine("FILES1", static_cast<int>(std::size(cases))) + expected);
  EXPECT_EQ(r.status, 0);
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i + 1);
    const Case& c = cases[i];
    std::vector<std::string> args{"/CTIC.CFG", "/AFILES1", "/FD" + std::to_string(i + 1) + ".ZIP",
                                  "/ON"};
    if (!c.longForm) args.push_back("/D" + c.got);
    EXPECT_EQ(calls[i].args, args);
    EXPECT_EQ(calls[i].input, c.longForm ? "0\r\n" + c.got : "0\r\n");
  }
  EXPECT_FALSE(bbs.tree.exists("evil-ran"));
  EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
}

// A name whose length byte runs on through the description's field is kept
// whole: the file of that long name is found, but its command can't be
// passed to HATCH, so HATCH is not run for it and the walk goes on.
TEST(Hostile, RunOnNameTooLongForHatchIsNotRun) {
  HostileBbs bbs;
  std::string record = dirRecordRaw(bbsTextRaw(118, "LONGNAME.ZIP", 12),
                                    "A" + std::string(132, 'b'));  // 'A': a length of 65
  const std::string name = "LONGNAME.ZIP" + record.substr(13, 118 - 12);
  ASSERT_EQ(name.size(), 118u);
  bbs.listing("FILES1", dirHeader(2) + record + dirEntry("LAST    .ZIP", "Last"));
  bbs.tree.write("c/FILES/" + name, "long");
  bbs.tree.write("c/FILES/LAST.ZIP", "last");
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 2) + announcedLines(name, "FILES1") +
                       executingLines(name) + name + ":  Command line exceeding 128 characters.\n" +
                       name + ":  (Using alternative execution procedure)\n" + name +
                       ":  Command line too long for HATCH\n" + hatchLines("LAST.ZIP", "FILES1"));
  EXPECT_EQ(r.status, 0);
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[2], "/FLAST.ZIP");
  EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
}
