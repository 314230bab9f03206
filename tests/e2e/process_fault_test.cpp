// HATCH misbehaving: killed, silent, slow, tidying or writing the Tick
// system's files itself. The walk waits for it, reports what it answered
// and goes on.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;

namespace {

// FILES1 holds a file for the answer-file form, FILES2 one for the short
// form.
struct TwoAreas : Bbs {
  TwoAreas() {
    addAreas(*this, {{"FILES1", {{"ONE.ZIP", "one | two"}}, "C:\\FILES\\ONE\\"},
                     {"FILES2", {{"TWO.ZIP", "Two"}}, "C:\\FILES\\TWO\\"}});
  }
};

const std::string kBoth = startLines() + readingLine("FILES1", 1) +
                          hatchLines("ONE.ZIP", "FILES1", true) + readingLine("FILES2", 1) +
                          hatchLines("TWO.ZIP", "FILES2");

}  // namespace

TEST(ProcessFault, HatchEndedBySignalIsAnUnknownErrorAndTheWalkGoesOn) {
  // A HATCH that dumps core must not leave a file in the run directory.
  struct rlimit noCore {
    0, 0
  };
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (const char* action : {"kill:9", "kill:11"}) {
    SCOPED_TRACE(action);
    TwoAreas bbs;
    bbs.env["FAKE_HATCH_ACTION"] = action;
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1) +
                         hatchLines("ONE.ZIP", "FILES1", true) + kUnknownError +
                         readingLine("FILES2", 1) + hatchLines("TWO.ZIP", "FILES2") +
                         kUnknownError);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bbs.hatchCalls().size(), 2u);
    EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
  }
}

// A HATCH that never reads its input, that takes its time, or that deletes
// the answer file itself is a normal successful run.
TEST(ProcessFault, SilentSlowOrTidyingHatchSucceeds) {
  for (const char* action : {"noread", "sleep:250", "remove:QV-BROOD.$$$"}) {
    SCOPED_TRACE(action);
    TwoAreas bbs;
    bbs.env["FAKE_HATCH_ACTION"] = action;
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kBoth);
    EXPECT_EQ(r.status, 0);
    auto calls = bbs.hatchCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].answerFileExisted);
    EXPECT_EQ(calls[0].input, std::string(action) == "noread" ? "" : "0\r\none | two");
    EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
  }
}

// HATCH records what it hatched in the area's duplicate list (made by it or
// already there); the walk, having waited for it, passes over the next entry
// of the same name, and an entry of another name is still hatched.
TEST(ProcessFault, FileAppendedToTheDuplicateListByHatchIsNotHatchedAgain) {
  struct Case {
    const char* action;
    bool listBefore;
  } cases[] = {
      {"append:../c/DUPES/FILES1.DUP", false},
      {"append:../c/DUPES/FILES1.DUP", true},
      {"sleep:200;append:../c/DUPES/FILES1.DUP", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Bbs bbs;
    addAreas(bbs,
             {{"FILES1", {{"NEW.ZIP", "New"}, {"NEW.ZIP", "New again"}, {"OTHER.ZIP", "Other"}}}});
    if (c.listBefore) bbs.dupList("FILES1", "OLD.ZIP 01-01-91\r\n");
    bbs.mayChange = {"c/DUPES/FILES1.DUP"};
    bbs.env["FAKE_HATCH_ACTION"] = c.action;
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 3) + hatchLines("NEW.ZIP", "FILES1") +
                         hatchLines("OTHER.ZIP", "FILES1"));
    EXPECT_EQ(r.status, 0);
    auto calls = bbs.hatchCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[2], "/FNEW.ZIP");
    EXPECT_EQ(calls[1].args[2], "/FOTHER.ZIP");
  }
}

// A HATCH that deletes the Tick configuration makes the next file's
// argument check fail: the run ends there with status 1.
TEST(ProcessFault, TickConfigurationDeletedByHatchEndsTheRunAtTheNextFile) {
  TwoAreas bbs;
  bbs.env["FAKE_HATCH_ACTION"] = "remove:TIC.CFG";
  bbs.mayChange = {"run/TIC.CFG"};
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1) + hatchLines("ONE.ZIP", "FILES1", true) +
                       readingLine("FILES2", 1) + nowProcessing("TWO.ZIP") +
                       "TWO.ZIP:  Not processed yet according to FILES2.DUP\n" +
                       "TWO.ZIP:  Found in download/upload directory of FILES2\n" +
                       "\"TIC.CFG\" not found.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(bbs.hatchCalls().size(), 1u);
}

// Someone with write access to the BBS directory renames a link over the
// answer file between its creation and HATCH's run (here a wrapper around
// the interpreter does it): HATCH never reads the other file's text as its
// days and description, the run is reported as failed and the walk goes on.
TEST(ProcessFault, AnswerFileReplacedByALinkIsNotReadThrough) {
  TwoAreas bbs;
  bbs.tree.write("secret", "7\r\nanother file's text");
  bbs.tree.write("bin/WRAP.COM",
                 "#!/bin/sh\nln -s ../secret planted && mv planted 'QV-BROOD.$$$'\n"
                 "exec " +
                     bbs.tree.path("bin/COMMAND.COM") + " \"$@\"\n");
  std::filesystem::permissions(bbs.tree.path("bin/WRAP.COM"), std::filesystem::perms::owner_all);
  bbs.env["COMSPEC"] = "D:\\WRAP.COM";
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "QV-BROOD.$$$: Not a regular file\n");
  EXPECT_EQ(r.out, startLines() + readingLine("FILES1", 1) + hatchLines("ONE.ZIP", "FILES1", true) +
                       kUnknownError + readingLine("FILES2", 1) + hatchLines("TWO.ZIP", "FILES2"));
  EXPECT_EQ(r.status, 0);
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[2], "/FTWO.ZIP");
  EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
  EXPECT_EQ(bbs.tree.read("secret"), "7\r\nanother file's text");
}
