// The HATCH command decided without running anything: the form chosen by the
// measured text and the two tails, the prepared description, the words and
// the answer file, and the lines written before the run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "hatch/hatch_runner.h"

namespace {

using qvb::CurrentEntry;
using qvb::hatch::HatchForm;
using qvb::hatch::HatchPlan;
using qvb::hatch::NotRunReason;
using qvb::hatch::planHatch;

constexpr const char* kComspec = "C:\\COMMAND.COM";  // 14 characters
const std::string kNoDescription = "\xAE No Description Available \xAF";

class HatchPlanTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("COMSPEC", kComspec, 1); }
  void TearDown() override { ::unsetenv("COMSPEC"); }
};

CurrentEntry entryFor(const std::string& fileName, const std::string& description) {
  CurrentEntry entry;
  entry.fileName = fileName;
  entry.areaName = "FILES1";
  entry.description = description;
  return entry;
}

// A Tick configuration path of `length` characters.
std::string tickPath(std::size_t length) { return "C:\\" + std::string(length - 3, 'T'); }

// The lines around the banner: what stands before "Executing HATCH", and
// what follows the shaded bar.
std::string beforeBanner(const HatchPlan& plan, const std::string& fileName) {
  return plan.lines.substr(0, plan.lines.find(fileName + ":  Executing HATCH to process\n"));
}
std::string afterBanner(const HatchPlan& plan) {
  const std::string barEnd = "\x1b[0m\n";
  return plan.lines.substr(plan.lines.find(barEnd) + barEnd.size());
}

const std::string kAlternative = "NEW.ZIP:  (Using alternative execution procedure)\n";
const std::string kExceeding = "NEW.ZIP:  Command line exceeding 128 characters.\n";

// With COMSPEC of 14, area FILES1 and file NEW.ZIP the measured text is 59
// characters plus the Tick configuration path and the description; the
// short form's tail is 50 plus those and the days text; the long form's is
// 53 plus the path.
TEST_F(HatchPlanTest, FormFollowsTheMeasuredTextAndBothTails) {
  struct Case {
    const char* what;
    std::size_t tickLength;
    std::string days;
    HatchForm form;
    NotRunReason reason;
    std::string formLines;  // after the banner
  } cases[] = {
      {"measured 128", 59, "0", HatchForm::Short, NotRunReason::None, ""},
      {"measured 129", 60, "0", HatchForm::Long, NotRunReason::None, kExceeding + kAlternative},
      {"short tail 126", 59, "1234567", HatchForm::Short, NotRunReason::None, ""},
      {"short tail 127", 59, "12345678", HatchForm::Long, NotRunReason::None, kAlternative},
      {"long tail 126", 73, "0", HatchForm::Long, NotRunReason::None, kExceeding + kAlternative},
      {"long tail 127", 74, "0", HatchForm::NotRun, NotRunReason::TooLong,
       kExceeding + kAlternative + "NEW.ZIP:  Command line too long for HATCH\n"},
  };
  for (const Case& c : cases) {
    const std::string tick = tickPath(c.tickLength);
    const HatchPlan plan = planHatch(entryFor("NEW.ZIP", "A new tool"), tick, c.days);
    EXPECT_EQ(plan.measured, 69 + c.tickLength) << c.what;
    EXPECT_EQ(plan.form, c.form) << c.what;
    EXPECT_EQ(plan.reason, c.reason) << c.what;
    EXPECT_EQ(afterBanner(plan), c.formLines) << c.what;
    EXPECT_EQ(beforeBanner(plan, "NEW.ZIP"), "") << c.what;
    if (c.form == HatchForm::Short) {
      EXPECT_EQ(plan.words, (std::vector<std::string>{kComspec, "/C", "ECHO", c.days, "|",
                                                      "HATCH.EXE", "/C" + tick, "/AFILES1",
                                                      "/FNEW.ZIP", "/ON", "/DA new tool"}))
          << c.what;
      EXPECT_EQ(plan.answerFile, "") << c.what;
    } else if (c.form == HatchForm::Long) {
      EXPECT_EQ(plan.words,
                (std::vector<std::string>{kComspec, "/C", "HATCH.EXE", "/C" + tick, "/AFILES1",
                                          "/FNEW.ZIP", "/ON", "<QV-BROOD.$$$"}))
          << c.what;
      EXPECT_EQ(plan.answerFile, c.days + "\nA new tool") << c.what;
    } else {
      EXPECT_TRUE(plan.words.empty()) << c.what;
      EXPECT_EQ(plan.answerFile, "") << c.what;
    }
  }
}

TEST_F(HatchPlanTest, DescriptionIsPreparedAndKeptOffTheCommandLine) {
  struct Case {
    std::string description;
    std::string prepared;
    bool longForm;
    std::string before;  // the lines before the banner
  } cases[] = {
      {"Tool  two  ", "Tool  two", false, ""},
      {"", kNoDescription, false, "NEW.ZIP:  No description available\n"},
      {"     ", kNoDescription, false, "NEW.ZIP:  No description available\n"},
      {"a | b", "a | b", true, ""},
      {"<in", "<in", true, ""},
      {"out>", "out>", true, ""},
  };
  for (const Case& c : cases) {
    const HatchPlan plan = planHatch(entryFor("NEW.ZIP", c.description), "TIC.CFG", "7");
    EXPECT_EQ(plan.description, c.prepared) << c.description;
    EXPECT_EQ(beforeBanner(plan, "NEW.ZIP"), c.before) << c.description;
    if (c.longForm) {
      EXPECT_EQ(plan.form, HatchForm::Long) << c.description;
      EXPECT_EQ(afterBanner(plan), kAlternative) << c.description;
      EXPECT_EQ(plan.answerFile, "7\n" + c.prepared) << c.description;
      for (const std::string& w : plan.words) EXPECT_EQ(w.find(c.prepared), std::string::npos);
    } else {
      EXPECT_EQ(plan.form, HatchForm::Short) << c.description;
      EXPECT_EQ(plan.words.back(), "/D" + c.prepared) << c.description;
    }
  }
}

// Unset, COMSPEC is measured as "(null)" and the run is planned with an
// empty program name, which can't be started.
TEST_F(HatchPlanTest, UnsetComspecIsMeasuredAsNull) {
  const HatchPlan set = planHatch(entryFor("NEW.ZIP", "A new tool"), "TIC.CFG", "0");
  ::unsetenv("COMSPEC");
  const HatchPlan unset = planHatch(entryFor("NEW.ZIP", "A new tool"), "TIC.CFG", "0");
  EXPECT_EQ(unset.measured, set.measured - 14 + 6);
  EXPECT_EQ(unset.form, HatchForm::Short);
  ASSERT_FALSE(unset.words.empty());
  EXPECT_EQ(unset.words[0], "");
  ::setenv("COMSPEC", "", 1);
  EXPECT_EQ(planHatch(entryFor("NEW.ZIP", "A new tool"), "TIC.CFG", "0").measured,
            set.measured - 14);
}

// An interpreter with cmd.exe's shape: its characters can't stand in a pipe
// line (echoed or not), "&" is escaped by a caret in a plain command and "%"
// can't be.
bool holdsSpecial(std::string_view text) { return text.find_first_of("&%|<>") != text.npos; }
bool escape(std::string_view word, dos::CommandContext context, std::string& escaped) {
  escaped.clear();
  for (char c : word) {
    if (c == '%' || (context != dos::CommandContext::Plain && holdsSpecial({&c, 1}))) return false;
    if (c == '&') escaped += '^';
    escaped += c;
  }
  return true;
}

TEST_F(HatchPlanTest, WordsTheInterpreterWouldTakeAreEscapedOrNotRun) {
  const qvb::hatch::InterpreterRules rules{holdsSpecial, escape};
  struct Case {
    std::string fileName;
    std::string tick;
    std::string days;
    std::string description;
    HatchForm form;
    std::vector<std::string> named;  // the long form's /C, /A and /F words
  } cases[] = {
      {"A&B.ZIP", "TIC.CFG", "0", "Tool", HatchForm::Long, {"/CTIC.CFG", "/AFILES1", "/FA^&B.ZIP"}},
      {"NEW.ZIP",
       "R&D\\TIC.CFG",
       "0",
       "Tool",
       HatchForm::Long,
       {"/CR^&D\\TIC.CFG", "/AFILES1", "/FNEW.ZIP"}},
      {"NEW.ZIP", "TIC.CFG", "0&", "Tool", HatchForm::Long, {"/CTIC.CFG", "/AFILES1", "/FNEW.ZIP"}},
      {"NEW.ZIP", "TIC.CFG", "0", "R&D", HatchForm::Long, {"/CTIC.CFG", "/AFILES1", "/FNEW.ZIP"}},
      {"A%B.ZIP", "TIC.CFG", "0", "Tool", HatchForm::NotRun, {}},
  };
  for (const Case& c : cases) {
    CurrentEntry entry = entryFor(c.fileName, c.description);
    const HatchPlan plan = planHatch(entry, c.tick, c.days, rules);
    EXPECT_EQ(plan.form, c.form) << c.fileName << " " << c.tick << " " << c.days;
    if (c.form == HatchForm::Long) {
      std::vector<std::string> expected{kComspec, "/C", "HATCH.EXE"};
      expected.insert(expected.end(), c.named.begin(), c.named.end());
      expected.insert(expected.end(), {"/ON", "<QV-BROOD.$$$"});
      EXPECT_EQ(plan.words, expected) << c.fileName;
      EXPECT_EQ(plan.answerFile, c.days + "\n" + c.description) << c.fileName;
    } else {
      EXPECT_EQ(plan.reason, NotRunReason::CantBePassed);
      EXPECT_EQ(afterBanner(plan),
                c.fileName + ":  (Using alternative execution procedure)\n" + c.fileName +
                    ":  Command line holds characters that can't be passed to HATCH\n");
    }
  }
}

}  // namespace
