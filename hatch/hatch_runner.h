// Handing one file to the Tick system's HATCH, through the command
// interpreter named by COMSPEC, and reporting what HATCH answered.
#pragma once

#include <string_view>

#include "common/current_entry.h"

namespace qvb::hatch {

inline constexpr std::string_view kAnswerFile = "QV-BROOD.$$$";

// Hatches `fileName` of `areaName`. Returns 0 when HATCH answered 0, 1
// otherwise. Ends the program when the arguments fail their check or the
// answer file can't be written.
int hatchFile(CurrentEntry& entry, std::string_view tickConfigPath, std::string_view days);

// The Tick configuration must exist and the days text must be "0" or read as
// a nonzero 16-bit decimal number; each failure writes its message.
bool checkHatchArguments(std::string_view tickConfigPath, std::string_view days);

// Trailing blanks go; an empty description gets the default text.
void prepareDescription(CurrentEntry& entry);

// QV-BROOD.$$$: the days text, CR LF, the description.
void writeAnswerFile(const CurrentEntry& entry, std::string_view days);

// The message for a nonzero result of the run.
void reportHatchResult(int result);

}  // namespace qvb::hatch
