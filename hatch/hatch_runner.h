// Handing one file to the Tick system's HATCH, through the command
// interpreter named by COMSPEC, and reporting what HATCH answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/current_entry.h"
#include "platform/dos.h"

namespace qvb::hatch {

inline constexpr std::string_view kAnswerFile = "QV-BROOD.$$$";

enum class HatchForm { Short, Long, NotRun };
enum class NotRunReason { None, CantBePassed, TooLong };

// Everything a HATCH run will be, decided before anything is run or written.
struct HatchPlan {
  HatchForm form = HatchForm::NotRun;
  NotRunReason reason = NotRunReason::None;  // for NotRun
  std::size_t measured = 0;                  // length of the measured text
  std::string description;                   // as HATCH gets it, prepared
  std::vector<std::string> words;            // the interpreter's arguments, COMSPEC first
  std::string answerFile;                    // long form: QV-BROOD.$$$'s text, written in text mode
  std::string lines;                         // what is written before the run, banner included
};

// The interpreter's rules for outside text; a test hands in another host's.
struct InterpreterRules {
  bool (*holdsSpecial)(std::string_view) = dos::holdsInterpreterSpecial;
  bool (*escape)(std::string_view, dos::CommandContext, std::string&) = dos::escapeForInterpreter;
};

// The run for `fileName` of `areaName` with its description, as hatchFile
// would make it with COMSPEC as it is now.
HatchPlan planHatch(const CurrentEntry& entry, std::string_view tickConfigPath,
                    std::string_view days, const InterpreterRules& rules = {});

// Hatches `fileName` of `areaName`: checks the arguments, then carries out
// its plan. Returns 0 when HATCH answered 0, 1 otherwise. Ends the program
// when the arguments fail their check or the answer file can't be written.
int hatchFile(CurrentEntry& entry, std::string_view tickConfigPath, std::string_view days);

// The days text read as a decimal number held in 16 bits: white space
// skipped, an optional sign, the digits up to the first other character.
std::int16_t daysValue(std::string_view days);
// The days text must be "0" or read as a nonzero number.
bool daysTextPasses(std::string_view days);

// The Tick configuration must exist and the days text pass; each failure
// writes its message.
bool checkHatchArguments(std::string_view tickConfigPath, std::string_view days);

// Writes QV-BROOD.$$$ anew with `text` (in text mode); ends the program when
// that fails.
void writeAnswerFile(std::string_view text);

// The message for a result of the run other than an exit with 0.
void reportHatchResult(const dos::ChildResult& result);

}  // namespace qvb::hatch
