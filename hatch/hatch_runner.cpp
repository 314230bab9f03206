/*
 * Turns one entry into a command line for HATCH, runs it and maps the outcome to 0 or 1. Planning
 * is kept apart from acting: planHatch prepares the description, tries the piped short form and
 * falls back on the answer-file form, gathering in HatchPlan the words to run and the lines to
 * show. hatchFile then writes those lines, makes the answer file if the plan needs one, runs the
 * words and cleans up. A plan stays NotRun until one form has passed its checks.
 */
#include "hatch/hatch_runner.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/console_text.h"
#include "platform/dos.h"

namespace qvb::hatch {
namespace {

// Held against the measured text, not the arguments really passed; their tail has its own limit,
// checked separately. A length of exactly 128 still counts as short.
constexpr std::size_t kShortFormMax = 128;

std::string bannerLines(const std::string& fileName) {
  using namespace text;
  return fileName + ":  Executing HATCH to process\n" + "\n  " + colour("0;1;30") +
         repeat(kLightShade, 7) + repeat(kMediumShade, 7) + repeat(kDarkShade, 7) +
         repeat(kFullBlock, 7) + "  " + colour("37") + "Executing HATCH  " + colour("30") +
         repeat(kFullBlock, 7) + repeat(kDarkShade, 7) + repeat(kMediumShade, 7) +
         repeat(kLightShade, 7) + colour("0") + "\n";
}

// The words as the interpreter must be handed them in `context`; false when
// one of them can't be passed on exactly.
bool escapeWords(const InterpreterRules& rules, const std::vector<std::string>& words,
                 dos::CommandContext context, std::vector<std::string>& escaped) {
  // Sized first so that each word keeps its index. After a false return the rest of the entries
  // are still empty, so the result must not be used.
  escaped.assign(words.size(), {});
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!rules.escape(words[i], context, escaped[i])) return false;
  }
  return true;
}

// Trailing blanks go; an empty description gets the default text, and a
// line says so.
void prepareDescription(const std::string& fileName, HatchPlan& plan) {
  // Only spaces are cut, not tabs. A description of nothing but spaces ends up empty and so gets
  // the default text too.
  while (!plan.description.empty() && plan.description.back() == ' ') {
    plan.description.pop_back();
  }
  if (plan.description.empty()) {
    plan.lines += fileName + ":  No description available\n";
    plan.description = std::string(text::kLeftGuillemet) + " No Description Available " +
                       std::string(text::kRightGuillemet);
  }
}

// The answer-file form: the description goes only by HATCH's input, and the
// names, escaped, on a plain command.
void planLongForm(const CurrentEntry& entry, const std::string& comspec, std::string_view days,
                  const std::vector<std::string>& words, const InterpreterRules& rules,
                  HatchPlan& plan) {
  // The long form is also chosen for special characters or a long tail, so this line appears only
  // when the measured length was the cause.
  if (plan.measured > kShortFormMax) {
    plan.lines += entry.fileName + ":  Command line exceeding 128 characters.\n";
  }
  plan.lines += entry.fileName + ":  (Using alternative execution procedure)\n";
  std::vector<std::string> named;
  // The description, words[3], is left out: it travels in the answer file and needs no escaping.
  if (!escapeWords(rules, {words[0], words[1], words[2]}, dos::CommandContext::Plain, named)) {
    plan.lines +=
        entry.fileName + ":  Command line holds characters that can't be passed to HATCH\n";
    plan.reason = NotRunReason::CantBePassed;
    return;
  }
  // The redirection is added unescaped, since the interpreter itself must act on it.
  std::vector<std::string> args{comspec,  "/C",     "HATCH.EXE", named[0],
                                named[1], named[2], "/ON",       "<" + std::string(kAnswerFile)};
  // DOS can't pass a longer tail; it is never cut short.
  if (dos::commandTailLength(args) > dos::kCommandTailMax) {
    plan.lines += entry.fileName + ":  Command line too long for HATCH\n";
    plan.reason = NotRunReason::TooLong;
    return;
  }
  // Set only now, so the early returns above leave the form at NotRun.
  plan.form = HatchForm::Long;
  plan.words = std::move(args);
  // Two lines, in the order HATCH reads them: the days, which the short form pipes in with ECHO,
  // then the description, which it passes with /D.
  plan.answerFile = std::string(days) + "\n" + plan.description;
}

}  // namespace

std::int16_t daysValue(std::string_view days) {
  std::size_t i = 0;
  while (i < days.size() && (days[i] == ' ' || (days[i] >= '\t' && days[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < days.size() && (days[i] == '+' || days[i] == '-')) negative = days[i++] == '-';
  // Digits wrap modulo 65536: "65536" gives 0 and "40000" gives -25536. Unsigned arithmetic keeps
  // the wrap well defined.
  std::uint16_t value = 0;
  for (; i < days.size() && days[i] >= '0' && days[i] <= '9'; ++i) {
    value = static_cast<std::uint16_t>(value * 10 + (days[i] - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(0 - value);
  return static_cast<std::int16_t>(value);
}

// A zero result can't be told from text without digits, so only the exact "0" is let through: "00"
// and "65536" fail, while "12abc" passes as 12.
bool daysTextPasses(std::string_view days) { return days == "0" || daysValue(days) != 0; }

bool checkHatchArguments(std::string_view tickConfigPath, std::string_view days) {
  if (!dos::exists(tickConfigPath, dos::PathKind::AsGiven)) {
    dos::writeOut("\"" + upperAsciiCopy(tickConfigPath) + "\" not found.\n");
    return false;
  }
  if (daysTextPasses(days)) return true;
  dos::writeOut("\"" + std::string(days) + "\" is not an integer.\n");
  return false;
}

void writeAnswerFile(std::string_view text) {
  dos::removeFileAnyCase(kAnswerFile);
  dos::TextWriter writer;
  int err = dos::createTextExclusive(kAnswerFile, writer);
  if (err == 0) err = dos::writeText(writer, text);
  // The writer is closed even after a failure, but the first error is the one kept. A close error
  // counts as well, as buffered text may fail only then.
  if (int closeErr = dos::closeTextWriter(writer); err == 0) err = closeErr;
  if (err != 0) {
    dos::reportSystemError(kAnswerFile, err);
    dos::removeFileAnyCase(kAnswerFile);
    dos::exitProgram(1);
  }
}

void reportHatchResult(const dos::ChildResult& result) {
  static constexpr const char* kHatchErrors[] = {"\nHATCH:  Error reading a file",
                                                 "\nHATCH:  Error Writing a file",
                                                 "\nHATCH:  Out of Memory",
                                                 "\nHATCH:  Invalid CFG file",
                                                 "\nHATCH:  Invaild PATH or filespec",
                                                 "\nHATCH:  Processing Error"};
  const char* message = "An unknown error occurred when executing HATCH.";
  if (result.end == dos::ChildResult::End::NotStarted) {
    message = "\nQv-Brood:  Unable to execute HATCH";
  } else if (result.end == dos::ChildResult::End::Exited && result.code >= 1 && result.code <= 6) {
    // Exit codes 1 to 6 index the table from 0, so code 3 gives "Out of Memory"; code 7 keeps the
    // unknown-error text.
    message = kHatchErrors[result.code - 1];
  }
  dos::writeOut(std::string(message) + "\n");
}

HatchPlan planHatch(const CurrentEntry& entry, std::string_view tickConfigPath,
                    std::string_view days, const InterpreterRules& rules) {
  HatchPlan plan;
  plan.description = entry.description;
  // Must come before the words are built, because the /D word and the measured length both use the
  // prepared text.
  prepareDescription(entry.fileName, plan);
  const std::vector<std::string> words{"/C" + std::string(tickConfigPath), "/A" + entry.areaName,
                                       "/F" + entry.fileName, "/D" + plan.description};
  const char* comspecValue = dos::environmentValue("COMSPEC");
  const std::string comspec = comspecValue != nullptr ? comspecValue : "";
  plan.lines += bannerLines(entry.fileName);
  // With COMSPEC C:\COMMAND.COM, configuration C:\TICK.CFG, area UTILS and file FILE.ZIP this
  // comes to 70 characters plus the description, so 58 characters of description still fit the
  // short form.
  const std::string measuredText = (comspecValue != nullptr ? comspec : "(null)") +
                                   " /C ECHO | HATCH " + words[0] + " " + words[1] + " " +
                                   words[2] + " /ON " + words[3];
  plan.measured = measuredText.size();
  // Outside input that the interpreter would take as its own goes by the
  // answer file, or escaped in the long form's plain command.
  std::vector<std::string> echoed;
  std::vector<std::string> piped;
  // Any check that fails here only leads on to the long form; it is planLongForm that may refuse
  // the run.
  if (!rules.holdsSpecial(plan.description) &&
      escapeWords(rules, {std::string(days)}, dos::CommandContext::Echo, echoed) &&
      escapeWords(rules, {words[0], words[1], words[2]}, dos::CommandContext::Pipe, piped)) {
    std::vector<std::string> args{comspec,  "/C",     "ECHO",   echoed[0], "|",     "HATCH.EXE",
                                  piped[0], piped[1], piped[2], "/ON",     words[3]};
    // An unset or empty COMSPEC names no program: the run is not started.
    if (plan.measured <= kShortFormMax && dos::commandTailLength(args) <= dos::kCommandTailMax) {
      plan.form = HatchForm::Short;
      plan.words = std::move(args);
      return plan;
    }
  }
  planLongForm(entry, comspec, days, words, rules, plan);
  return plan;
}

int hatchFile(CurrentEntry& entry, std::string_view tickConfigPath, std::string_view days) {
  if (!checkHatchArguments(tickConfigPath, days)) dos::exitProgram(1);
  HatchPlan plan = planHatch(entry, tickConfigPath, days);
  // The caller's entry takes the prepared description, default text included, even when the run is
  // then refused.
  entry.description = plan.description;
  dos::writeOut(plan.lines);
  // The reason has already been shown among the plan's lines.
  if (plan.form == HatchForm::NotRun) return 1;
  if (plan.form == HatchForm::Long) {
    // Registered before the file is created, so that a signal between the two steps can't leave it
    // behind.
    dos::removeIfSignalled(kAnswerFile);
    writeAnswerFile(plan.answerFile);
  }
  // Both command lines ask the interpreter to run HATCH.EXE: the host may
  // find it for the interpreter.
  const dos::ChildResult result = dos::runProgram(plan.words, "HATCH.EXE");
  // The file has to last until runProgram returns, since HATCH's input is read from it.
  if (plan.form == HatchForm::Long) {
    dos::removeFileAnyCase(kAnswerFile);
    dos::removeIfSignalled({});
  }
  if (result == dos::ChildResult{dos::ChildResult::End::Exited, 0}) return 0;
  reportHatchResult(result);
  return 1;
}

}  // namespace qvb::hatch
