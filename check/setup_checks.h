// The checks of what a run reads before its walk and of what it needs to
// hand a file to HATCH: each writes its findings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bbs/area_definitions.h"
#include "check/findings.h"
#include "common/current_entry.h"

namespace qvb::check {

// STATUS.DAT and the data directory it names. True when `dataDir` is set
// and is a directory.
bool checkStatusFile(CurrentEntry& entry, Findings& findings);

// The Tick configuration, its STOPDUP line and the directory it names. True
// when `dupDir` is set and is there.
bool checkTickConfiguration(std::string_view tickConfigPath, CurrentEntry& entry,
                            Findings& findings);

// QV-BROOD.CFG, line by line. Fills `baseNames` with the names the walk
// reads from it; false when it can't be read.
bool checkAreaList(Findings& findings, std::vector<std::string>& baseNames);

// UPLOADS.DAT, read into `index`. True when it was read whole.
bool checkAreaDefinitions(const CurrentEntry& entry, bbs::AreaIndex& index, Findings& findings);

// COMSPEC, and HATCH as the interpreter would find it.
void checkInterpreter(Findings& findings);

// The BBS directory: the answer file must be writable there.
void checkBbsDirectory(Findings& findings);

// The days text, as HATCH's arguments are checked.
bool checkDays(std::string_view days, Findings& findings);

}  // namespace qvb::check
