#include "hatch/hatch_runner.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/console_text.h"
#include "platform/dos.h"

namespace qvb::hatch {
namespace {

constexpr std::size_t kShortFormMax = 128;
// HATCH was not run: the long form's command line can't be passed.
constexpr int kNotRun = -1000;

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// The days text as a decimal reading held in 16 bits: white space skipped,
// an optional sign, digits up to the first other character.
std::int16_t daysValue(std::string_view days) {
  std::size_t i = 0;
  while (i < days.size() && (days[i] == ' ' || (days[i] >= '\t' && days[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < days.size() && (days[i] == '+' || days[i] == '-')) negative = days[i++] == '-';
  std::uint16_t value = 0;
  for (; i < days.size() && days[i] >= '0' && days[i] <= '9'; ++i) {
    value = static_cast<std::uint16_t>(value * 10 + (days[i] - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(0 - value);
  return static_cast<std::int16_t>(value);
}

void writeBanner(const CurrentEntry& entry) {
  using namespace text;
  dos::writeOut(entry.fileName + ":  Executing HATCH to process\n");
  dos::writeOut("\n  " + colour("0;1;30") + repeat(kLightShade, 7) + repeat(kMediumShade, 7) +
                repeat(kDarkShade, 7) + repeat(kFullBlock, 7) + "  " + colour("37") +
                "Executing HATCH  " + colour("30") + repeat(kFullBlock, 7) + repeat(kDarkShade, 7) +
                repeat(kMediumShade, 7) + repeat(kLightShade, 7) + colour("0") + "\n");
}

// The words as the interpreter must be handed them in `context`; false when
// one of them can't be passed on exactly.
bool escapeWords(const std::vector<std::string>& words, dos::CommandContext context,
                 std::vector<std::string>& escaped) {
  escaped.assign(words.size(), {});
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!dos::escapeForInterpreter(words[i], context, escaped[i])) return false;
  }
  return true;
}

int runLongForm(const CurrentEntry& entry, const std::string& comspec, std::string_view days,
                std::size_t measured, const std::vector<std::string>& words) {
  if (measured > kShortFormMax) {
    dos::writeOut(entry.fileName + ":  Command line exceeding 128 characters.\n");
  }
  dos::writeOut(entry.fileName + ":  (Using alternative execution procedure)\n");
  std::vector<std::string> named;
  if (!escapeWords({words[0], words[1], words[2]}, dos::CommandContext::Plain, named)) {
    dos::writeOut(entry.fileName +
                  ":  Command line holds characters that can't be passed to HATCH\n");
    return kNotRun;
  }
  std::vector<std::string> args{comspec,  "/C",     "HATCH.EXE", named[0],
                                named[1], named[2], "/ON",       "<" + std::string(kAnswerFile)};
  // DOS can't pass a longer tail; it is never cut short.
  if (dos::commandTailLength(args) > dos::kCommandTailMax) {
    dos::writeOut(entry.fileName + ":  Command line too long for HATCH\n");
    return kNotRun;
  }
  writeAnswerFile(entry, days);
  int result = dos::runProgram(args);
  dos::removeFileAnyCase(kAnswerFile);
  return result;
}

}  // namespace

bool checkHatchArguments(std::string_view tickConfigPath, std::string_view days) {
  if (!dos::exists(tickConfigPath, dos::PathKind::AsGiven)) {
    dos::writeOut("\"" + upperAscii(tickConfigPath) + "\" not found.\n");
    return false;
  }
  if (days == "0" || daysValue(days) != 0) return true;
  dos::writeOut("\"" + std::string(days) + "\" is not an integer.\n");
  return false;
}

void prepareDescription(CurrentEntry& entry) {
  while (!entry.description.empty() && entry.description.back() == ' ') {
    entry.description.pop_back();
  }
  if (entry.description.empty()) {
    dos::writeOut(entry.fileName + ":  No description available\n");
    entry.description = std::string(text::kLeftGuillemet) + " No Description Available " +
                        std::string(text::kRightGuillemet);
  }
}

void writeAnswerFile(const CurrentEntry& entry, std::string_view days) {
  dos::removeFileAnyCase(kAnswerFile);
  dos::TextWriter writer;
  int err = dos::createTextExclusive(kAnswerFile, writer);
  if (err == 0) err = dos::writeText(writer, std::string(days) + "\n" + entry.description);
  if (int closeErr = dos::closeTextWriter(writer); err == 0) err = closeErr;
  if (err != 0) {
    dos::reportSystemError(kAnswerFile, err);
    dos::removeFileAnyCase(kAnswerFile);
    dos::exitProgram(1);
  }
}

void reportHatchResult(int result) {
  const char* message = "An unknown error occurred when executing HATCH.";
  switch (result) {
    case -1:
      message = "\nQv-Brood:  Unable to execute HATCH";
      break;
    case 1:
      message = "\nHATCH:  Error reading a file";
      break;
    case 2:
      message = "\nHATCH:  Error Writing a file";
      break;
    case 3:
      message = "\nHATCH:  Out of Memory";
      break;
    case 4:
      message = "\nHATCH:  Invalid CFG file";
      break;
    case 5:
      message = "\nHATCH:  Invaild PATH or filespec";
      break;
    case 6:
      message = "\nHATCH:  Processing Error";
      break;
    default:
      break;
  }
  dos::writeOut(std::string(message) + "\n");
}

int hatchFile(CurrentEntry& entry, std::string_view tickConfigPath, std::string_view days) {
  if (!checkHatchArguments(tickConfigPath, days)) dos::exitProgram(1);
  prepareDescription(entry);
  const std::vector<std::string> words{"/C" + std::string(tickConfigPath), "/A" + entry.areaName,
                                       "/F" + entry.fileName, "/D" + entry.description};
  const char* comspecValue = dos::environmentValue("COMSPEC");
  const std::string comspec = comspecValue != nullptr ? comspecValue : "";
  writeBanner(entry);
  const std::string measuredText = (comspecValue != nullptr ? comspec : "(null)") +
                                   " /C ECHO | HATCH " + words[0] + " " + words[1] + " " +
                                   words[2] + " /ON " + words[3];
  const std::size_t measured = measuredText.size();
  // Outside input that the interpreter would take as its own goes by the
  // answer file, or escaped in the long form's plain command.
  std::vector<std::string> echoed;
  std::vector<std::string> piped;
  const bool pipeable =
      !dos::holdsInterpreterSpecial(entry.description) &&
      escapeWords({std::string(days)}, dos::CommandContext::Echo, echoed) &&
      escapeWords({words[0], words[1], words[2]}, dos::CommandContext::Pipe, piped);
  std::vector<std::string> shortArgs;
  if (pipeable) {
    shortArgs = {comspec,  "/C",     "ECHO",   echoed[0], "|",     "HATCH.EXE",
                 piped[0], piped[1], piped[2], "/ON",     words[3]};
  }
  // An unset or empty COMSPEC names no program: the run gives -1.
  const bool shortForm = measured <= kShortFormMax && pipeable &&
                         dos::commandTailLength(shortArgs) <= dos::kCommandTailMax;
  const int result =
      shortForm ? dos::runProgram(shortArgs) : runLongForm(entry, comspec, days, measured, words);
  if (result == 0) return 0;
  if (result != kNotRun) reportHatchResult(result);
  return 1;
}

}  // namespace qvb::hatch
