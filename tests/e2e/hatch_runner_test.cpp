// Handing files to HATCH: the two command forms, what HATCH receives in each,
// the description and days texts, the answer file, and every result of the
// run as the console shows it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

struct NewFile {
  std::string name;  // compact, as HATCH gets it
  std::string description;
};

// One area FILES1 listing `files`, each of them on disk in C:\FILES\.
void oneArea(Bbs& bbs, const std::vector<NewFile>& files) {
  bbs.areaList("FILES1\r\n");
  std::string dir = dirHeader(static_cast<int>(files.size()));
  for (const NewFile& f : files) {
    // The description field's 65 characters hold the whole 61 that are kept.
    dir += dirRecordRaw(bbsText(paddedName(f.name), 12), bbsText(f.description, 65));
    bbs.tree.write("c/FILES/" + f.name, "data");
  }
  bbs.listing("FILES1", dir);
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\", "C:\\FILES\\"));
}

std::string head(int count) { return startLines() + readingLine("FILES1", count); }

std::string announced(const std::string& f) { return announcedLines(f, "FILES1"); }

std::string longFormLines(const std::string& f, bool exceeding) {
  return (exceeding ? f + ":  Command line exceeding 128 characters.\n" : "") + f +
         ":  (Using alternative execution procedure)\n";
}

std::vector<std::string> hatchWords(const std::string& f, const std::string& config = "TIC.CFG") {
  return {"/C" + config, "/AFILES1", "/F" + f, "/ON"};
}

std::vector<std::string> shortWords(const std::string& f, const std::string& description) {
  auto words = hatchWords(f);
  words.push_back("/D" + description);
  return words;
}

void writeScript(const Bbs& bbs, const std::string& relative, const std::string& body,
                 mode_t mode = 0755) {
  bbs.tree.write(relative, "#!/bin/sh\n" + body);
  ::chmod(bbs.tree.path(relative).c_str(), mode);
}

// A Tick configuration whose path as typed is 75 characters long.
std::string longTickConfig(const Bbs& bbs) {
  bbs.tree.write("c/TICK/" + std::string(59, 'T') + "/TIC.CFG", "STOPDUP C:\\DUPES\r\n");
  return "C:\\TICK\\" + std::string(59, 'T') + "\\TIC.CFG";
}

const std::string kNoDescription = "\xAE No Description Available \xAF";

}  // namespace

TEST(HatchForms, DescriptionChoosesTheFormAndIsPrepared) {
  struct Case {
    std::string stored;
    std::string prepared;
    bool longForm;
  };
  const Case cases[] = {
      {"A new tool", "A new tool", false},
      {"A  new   tool  ", "A  new   tool", false},  // trailing blanks go, inner stay
      {"     ", kNoDescription, false},
      {"", kNoDescription, false},
      {"pipes | tees", "pipes | tees", true},
      {"in < out", "in < out", true},
      {"out > in ", "out > in", true},
      {"\xAE"
       "CP437 \x80 bytes\xAF",
       "\xAE"
       "CP437 \x80 bytes\xAF",
       false},
      // What a DOS batch file or command line would expand or take as a quote.
      {"%PATH% %1 %% 50% \"odd", "%PATH% %1 %% 50% \"odd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("description '" + c.stored + "'");
    Bbs bbs(HatchChoice::Either);
    oneArea(bbs, {{"NEWTOOL.ZIP", c.stored}});
    RunResult r = bbs.run();
    const bool noDescription = c.prepared == kNoDescription;
    EXPECT_EQ(r.out, head(1) + announced("NEWTOOL.ZIP") +
                         (noDescription ? "NEWTOOL.ZIP:  No description available\n" : "") +
                         executingLines("NEWTOOL.ZIP") +
                         (c.longForm ? longFormLines("NEWTOOL.ZIP", false) : ""));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto calls = bbs.hatchCalls();
    ASSERT_EQ(calls.size(), 1u);
    if (c.longForm) {
      EXPECT_EQ(calls[0].args, hatchWords("NEWTOOL.ZIP"));
      EXPECT_EQ(calls[0].input, "0\r\n" + c.prepared);
      EXPECT_TRUE(calls[0].answerFileExisted);
    } else {
      EXPECT_EQ(calls[0].args, bbs.asHatchGets(shortWords("NEWTOOL.ZIP", c.prepared)));
      EXPECT_EQ(calls[0].input, "0\r\n");
      EXPECT_FALSE(calls[0].answerFileExisted);
    }
    EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
  }
}

// The measured text is COMSPEC, " /C ECHO | HATCH ", the /C, /A and /F words,
// " /ON " and the /D word: with D:\COMMAND.COM, TIC.CFG, FILES1 and
// NEWTOOL.ZIP that is 70 characters and the description's length. The short
// form's real tail is the measured length less COMSPEC, plus the days text, a
// blank and ".EXE".
TEST(HatchForms, MeasuredLengthAndRealTailChooseTheForm) {
  struct Case {
    std::size_t measured;
    std::string days;
    bool longForm;
    bool exceeding;
  };
  const Case cases[] = {
      {128, "0", false, false},
      {129, "0", true, true},
      {128, "0000007", false, false},  // real tail 126
      {128, "00000007", true, false},  // real tail 127
      {100, "7 days and then a long text that the tail cannot hold at all, " + std::string(40, '.'),
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("measured " + std::to_string(c.measured) + ", days '" + c.days + "'");
    const std::string description(c.measured - 70, 'x');
    Bbs bbs(HatchChoice::Either);
    oneArea(bbs, {{"NEWTOOL.ZIP", description}});
    RunResult r = bbs.run({"TIC.CFG", c.days});
    EXPECT_EQ(r.out, head(1) + announced("NEWTOOL.ZIP") + executingLines("NEWTOOL.ZIP") +
                         (c.longForm ? longFormLines("NEWTOOL.ZIP", c.exceeding) : ""));
    EXPECT_EQ(r.status, 0);
    auto calls = bbs.hatchCalls();
    ASSERT_EQ(calls.size(), 1u);
    if (c.longForm) {
      EXPECT_EQ(calls[0].args, hatchWords("NEWTOOL.ZIP"));
      EXPECT_EQ(calls[0].input, c.days + "\r\n" + description);
    } else {
      EXPECT_EQ(calls[0].args, bbs.asHatchGets(shortWords("NEWTOOL.ZIP", description)));
      EXPECT_EQ(calls[0].input, c.days + "\r\n");
    }
  }
}

// The long form's tail is 40 characters and the /C, /A and /F values: with a
// 75-character Tick configuration path and FILES1 it holds a 5-character file
// name in 126 characters, but not a 6-character one.
TEST(HatchForms, LongFormTailTooLongSkipsThatFileOnly) {
  Bbs bbs;
  const std::string config = longTickConfig(bbs);
  oneArea(bbs, {{"AB.ZIP", "too long"}, {"A.ZIP", "just fits"}});
  RunResult r = bbs.run({config, "0"});
  EXPECT_EQ(r.out, head(2) + announced("AB.ZIP") + executingLines("AB.ZIP") +
                       longFormLines("AB.ZIP", true) +
                       "AB.ZIP:  Command line too long for HATCH\n" + announced("A.ZIP") +
                       executingLines("A.ZIP") + longFormLines("A.ZIP", true));
  EXPECT_EQ(r.status, 0);
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, hatchWords("A.ZIP", config));
  EXPECT_EQ(calls[0].input, "0\r\njust fits");
  EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
}

// No answer file is written for a file whose tail is too long: a directory
// in its way goes unnoticed.
TEST(HatchForms, LongFormTailTooLongWritesNoAnswerFile) {
  Bbs bbs;
  const std::string config = longTickConfig(bbs);
  oneArea(bbs, {{"AB.ZIP", "too long"}});
  bbs.tree.makeDir("run/QV-BROOD.$$$");
  RunResult r = bbs.run({config, "0"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(HatchArguments, DaysTextIsCheckedWhenAFileIsAboutToBeHatched) {
  struct Case {
    std::string days;
    bool accepted;
  };
  const Case cases[] = {{"0", true},     {"00", false},  {"7 days", true},
                        {"-3", true},    {"abc", false}, {"65536", false},
                        {"65537", true}, {"", false},    {" +4x", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("days '" + c.days + "'");
    Bbs bbs;
    oneArea(bbs, {{"NEWTOOL.ZIP", "A new tool"}});
    RunResult r = bbs.run({"TIC.CFG", c.days});
    auto calls = bbs.hatchCalls();
    if (c.accepted) {
      EXPECT_EQ(r.out, head(1) + announced("NEWTOOL.ZIP") + executingLines("NEWTOOL.ZIP"));
      EXPECT_EQ(r.status, 0);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].input, c.days + "\r\n");  // the text itself, not its value
    } else {
      EXPECT_EQ(r.out,
                head(1) + announced("NEWTOOL.ZIP") + "\"" + c.days + "\" is not an integer.\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(r.err, "");
  }
}

TEST(HatchArguments, NothingNewNeverChecksTheDays) {
  Bbs bbs;
  oneArea(bbs, {{"OLD.ZIP", "already hatched"}});
  bbs.dupList("FILES1", "OLD.ZIP 12-01-91\r\n");
  RunResult r = bbs.run({"TIC.CFG", "abc"});
  EXPECT_EQ(r.out, head(1));
  EXPECT_EQ(r.status, 0);
}

// HATCH may remove the Tick configuration; the next file's check finds it
// missing and names it in upper case.
TEST(HatchArguments, TickConfigurationRemovedByTheFirstRunEndsTheWalk) {
  Bbs bbs;
  oneArea(bbs, {{"ONE.ZIP", "first"}, {"TWO.ZIP", "second"}, {"THREE.ZIP", "third"}});
  bbs.env["FAKE_HATCH_ACTION"] = "remove:" + bbs.tree.path("run/TIC.CFG");
  bbs.mayChange = {"run/TIC.CFG"};
  RunResult r = bbs.run({"tic.cfg", "0"});
  EXPECT_EQ(r.out, head(3) + announced("ONE.ZIP") + executingLines("ONE.ZIP") +
                       announced("TWO.ZIP") + "\"TIC.CFG\" not found.\n");
  EXPECT_EQ(r.status, 1);
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], "/Ctic.cfg");  // passed on as typed
}

TEST(HatchResults, EachResultHasItsMessageAndTheWalkGoesOn) {
  struct Case {
    std::string name;
    int code;            // HATCH's answer for the first file
    std::string action;  // FAKE_HATCH_ACTION, for the POSIX fake only
    std::string message;
  };
  const Case cases[] = {
      {"code 1", 1, "", "\nHATCH:  Error reading a file\n"},
      {"code 2", 2, "", "\nHATCH:  Error Writing a file\n"},
      {"code 3", 3, "", "\nHATCH:  Out of Memory\n"},
      {"code 4", 4, "", "\nHATCH:  Invalid CFG file\n"},
      {"code 5", 5, "", "\nHATCH:  Invaild PATH or filespec\n"},
      {"code 6", 6, "", "\nHATCH:  Processing Error\n"},
      {"code 7", 7, "", "An unknown error occurred when executing HATCH.\n"},
      {"code 255", 255, "", "An unknown error occurred when executing HATCH.\n"},
      {"ended by SIGTERM", 0, "kill:15", "An unknown error occurred when executing HATCH.\n"},
      {"ended without reading", 0, "noread", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs(HatchChoice::Either);
    if (bbs.dosHatch && !c.action.empty()) continue;  // the DOS HATCH has no such ways
    oneArea(bbs, {{"ONE.ZIP", "first"}, {"TWO.ZIP", "second"}});
    // The first run answers as the case says, the second one 0.
    bbs.hatchAnswers({{"ONE.ZIP", c.code}});
    if (!c.action.empty()) bbs.env["FAKE_HATCH_ACTION"] = c.action;
    RunResult r = bbs.run();
    const std::string second = c.action.empty() ? "" : c.message;
    EXPECT_EQ(r.out, head(2) + announced("ONE.ZIP") + executingLines("ONE.ZIP") + c.message +
                         announced("TWO.ZIP") + executingLines("TWO.ZIP") + second);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bbs.hatchCalls().size(), 2u);
  }
}

TEST(HatchResults, InterpreterExitStatusIsTakenAsHatchsAnswer) {
  Bbs bbs;
  oneArea(bbs, {{"NEWTOOL.ZIP", "A new tool"}});
  writeScript(bbs, "bin/EXIT9", "exit 9\n");
  bbs.env["COMSPEC"] = "D:\\EXIT9";
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, head(1) + announced("NEWTOOL.ZIP") + executingLines("NEWTOOL.ZIP") +
                       "An unknown error occurred when executing HATCH.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(bbs.hatchCalls().empty());
}

// COMSPEC is found the DOS way: as written, then with .COM and .EXE, along
// PATH when it has no directory part, in any letter case.
TEST(HatchInterpreter, ComspecIsFoundTheDosWay) {
  const std::string comspecs[] = {"D:\\COMMAND.COM", "d:\\command.com", "D:\\COMMAND",
                                  "COMMAND",         "command",         "QVCMD"};
  for (const std::string& comspec : comspecs) {
    SCOPED_TRACE("COMSPEC " + comspec);
    Bbs bbs;
    oneArea(bbs, {{"NEWTOOL.ZIP", "A new tool"}});
    fs::create_symlink(QVB_COMMAND, bbs.tree.path("bin/QVCMD.EXE"));
    // .COM comes before .EXE.
    writeScript(bbs, "bin/COMMAND.EXE", "exit 9\n");
    bbs.env["COMSPEC"] = comspec;
    RunResult r = bbs.run();
    EXPECT_EQ(r.out, head(1) + announced("NEWTOOL.ZIP") + executingLines("NEWTOOL.ZIP"));
    EXPECT_EQ(bbs.hatchCalls().size(), 1u);
  }
}

TEST(HatchInterpreter, NoInterpreterFailsEachFileAndTheWalkGoesOn) {
  struct Case {
    std::string name;
    std::optional<std::string> comspec;
  };
  const Case cases[] = {{"unset", std::nullopt},      {"empty", ""},
                        {"not found", "NOSUCH"},      {"not executable", "PLAIN"},
                        {"not a program", "GARBAGE"}, {"a directory", "C:\\FILES"}};
  const std::string unable = "\nQv-Brood:  Unable to execute HATCH\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    oneArea(bbs, {{"ONE.ZIP", "short form"}, {"TWO.ZIP", "long | form"}});
    writeScript(bbs, "bin/PLAIN.COM", "exit 0\n", 0644);
    bbs.tree.write("bin/GARBAGE.COM", "not a program\n");
    ::chmod(bbs.tree.path("bin/GARBAGE.COM").c_str(), 0755);
    if (c.comspec) {
      bbs.env["COMSPEC"] = *c.comspec;
    } else {
      bbs.env.erase("COMSPEC");
    }
    RunResult r = bbs.run();
    EXPECT_EQ(r.out, head(2) + announced("ONE.ZIP") + executingLines("ONE.ZIP") + unable +
                         announced("TWO.ZIP") + executingLines("TWO.ZIP") +
                         longFormLines("TWO.ZIP", false) + unable);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(bbs.hatchCalls().empty());
    EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
  }
}

// qv-command's own failure is none of HATCH's answers: each file fails and
// the sysop reads why.
TEST(HatchInterpreter, DosHatchThatCannotRunFailsEachFile) {
  Bbs bbs;
  oneArea(bbs, {{"ONE.ZIP", "short form"}, {"TWO.ZIP", "long | form"}});
  fs::remove(bbs.tree.path("bin/HATCH.EXE"));
  bbs.tree.write("bin/HATCH.EXE", std::string("MZ\0\0", 4));
  bbs.env["PATH"] = bbs.tree.path("bin");  // no dosbox
  RunResult r = bbs.run();
  EXPECT_EQ(r.out, head(2) + announced("ONE.ZIP") + executingLines("ONE.ZIP") + kUnknownError +
                       announced("TWO.ZIP") + executingLines("TWO.ZIP") +
                       longFormLines("TWO.ZIP", false) + kUnknownError);
  const std::string line =
      "Cannot run HATCH.EXE: it is a DOS program and there is no dosbox on PATH (nor one named "
      "by QVB_DOSBOX)\n";
  EXPECT_EQ(r.err, line + line);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
}

// Unset, COMSPEC counts as "(null)" in the measured text: 6 characters, so a
// description that fills it to 129 draws the "exceeding" line.
TEST(HatchInterpreter, UnsetComspecIsMeasuredAsNull) {
  Bbs bbs;
  bbs.env.erase("COMSPEC");
  bbs.tree.write("run/TICKS/TIC.CFG", "STOPDUP C:\\DUPES\r\n");
  const std::string config = "TICKS\\TIC.CFG";  // 6 + 32 + 13 + 6 + 11 = 68
  oneArea(bbs, {{"NEWTOOL.ZIP", std::string(129 - 68, 'x')}});
  RunResult r = bbs.run({config, "0"});
  EXPECT_EQ(r.out, head(1) + announced("NEWTOOL.ZIP") + executingLines("NEWTOOL.ZIP") +
                       longFormLines("NEWTOOL.ZIP", true) +
                       "\nQv-Brood:  Unable to execute HATCH\n");
}

// The answer file is written before the run even when COMSPEC is unset.
TEST(AnswerFile, DirectoryInTheWayEndsTheRun) {
  for (bool comspecSet : {true, false}) {
    SCOPED_TRACE(comspecSet ? "COMSPEC set" : "COMSPEC unset");
    Bbs bbs;
    oneArea(bbs, {{"NEWTOOL.ZIP", "pipes | tees"}, {"LATER.ZIP", "never reached"}});
    bbs.tree.makeDir("run/QV-BROOD.$$$");
    if (!comspecSet) bbs.env.erase("COMSPEC");
    RunResult r = bbs.run();
    EXPECT_EQ(r.out, head(2) + announced("NEWTOOL.ZIP") + executingLines("NEWTOOL.ZIP") +
                         longFormLines("NEWTOOL.ZIP", false));
    EXPECT_EQ(r.err, "QV-BROOD.$$$: File exists\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(bbs.hatchCalls().empty());
    EXPECT_TRUE(fs::is_directory(bbs.tree.path("run/QV-BROOD.$$$")));
  }
}

// A file of that name in any letter case, or a link planted under it, is
// deleted before the answer file is created; the link's target is untouched.
TEST(AnswerFile, LeftOverIsReplacedBeforeTheLongForm) {
  const std::string leftOvers[] = {"QV-BROOD.$$$", "qv-brood.$$$", "link"};
  for (const std::string& leftOver : leftOvers) {
    SCOPED_TRACE(leftOver);
    Bbs bbs;
    oneArea(bbs, {{"NEWTOOL.ZIP", "pipes | tees"}});
    bbs.tree.write("c/TARGET.TXT", "keep me");
    if (leftOver == "link") {
      fs::create_symlink(bbs.tree.path("c/TARGET.TXT"), bbs.tree.path("run/QV-BROOD.$$$"));
      bbs.mayChange = {"run/QV-BROOD.$$$"};
    } else {
      bbs.tree.write("run/" + leftOver, "9\r\nstale");
      bbs.mayChange = {"run/" + leftOver};
    }
    RunResult r = bbs.run();
    EXPECT_EQ(r.status, 0);
    auto calls = bbs.hatchCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].input, "0\r\npipes | tees");
    EXPECT_EQ(bbs.tree.read("c/TARGET.TXT"), "keep me");
    EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
    EXPECT_FALSE(bbs.tree.exists("run/qv-brood.$$$"));
  }
}

TEST(AnswerFile, LeftOverIsDeletedAtEveryExit) {
  const std::vector<std::string> argLists[] = {{"TIC.CFG", "0"}, {"TIC.CFG"}, {"NOSUCH.CFG", "0"}};
  for (const auto& args : argLists) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments, first " + args[0]);
    Bbs bbs;
    bbs.tree.write("run/QV-BROOD.$$$", "left over");
    bbs.tree.write("run/Qv-Brood.$$$", "left over too");
    bbs.mayChange = {"run/QV-BROOD.$$$", "run/Qv-Brood.$$$"};
    RunResult r = bbs.run(args);
    EXPECT_EQ(r.status, args.size() == 2 && args[0] == "TIC.CFG" ? 0 : 1);
    EXPECT_FALSE(bbs.tree.exists("run/QV-BROOD.$$$"));
    EXPECT_FALSE(bbs.tree.exists("run/Qv-Brood.$$$"));
  }
}

TEST(AnswerFile, GoneBeforeTheNextFileIsHatched) {
  Bbs bbs(HatchChoice::Either);
  oneArea(bbs, {{"ONE.ZIP", "long | form"}, {"TWO.ZIP", "short form"}});
  bbs.hatchAnswers({{"ONE.ZIP", 3}});  // deleted whatever the result
  RunResult r = bbs.run();
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].answerFileExisted);
  EXPECT_FALSE(calls[1].answerFileExisted);
}
