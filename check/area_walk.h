// The next run's walk, made with the walk's own chain of tests, handing
// nothing to HATCH: what it finds in each area, and the plan of its HATCH
// runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bbs/area_definitions.h"
#include "common/current_entry.h"
#include "hatch/hatch_runner.h"

namespace qvb::check {

struct PlannedFile {
  std::string fileName;
  std::string description;  // as HATCH would get it
  hatch::HatchForm form = hatch::HatchForm::NotRun;
  hatch::NotRunReason reason = hatch::NotRunReason::None;  // for NotRun
};

// One line of the area list as the walk finds it.
struct AreaFacts {
  std::string baseName;
  std::string listingPath;
  bool opened = false;
  int count = 0;
  int openError = 0;  // when not opened; 0: no whole header
  bool endedEarly = false;
  int entriesRead = 0;
  int readError = 0;
  std::vector<std::string> invalidNames;  // as the run shows them
  std::vector<PlannedFile> files;         // in walk order
};

// The listing of each area alone, where no walk can be made.
std::vector<AreaFacts> listingFacts(const CurrentEntry& entry,
                                    const std::vector<std::string>& baseNames);

// Walks QV-BROOD.CFG as the next run would, assuming that no HATCH run
// changes any file. `uploads` is UPLOADS.DAT, read whole. Returns the error
// that ended the reading of the area list, 0 at its end.
int walkAsTheRunWould(CurrentEntry& entry, std::string_view tickConfigPath, std::string_view days,
                      bbs::AreaIndex uploads, std::vector<AreaFacts>& areas);

// "plan", base name, file name, form and description, one tab apart.
std::string planLine(const AreaFacts& area, const PlannedFile& file);

}  // namespace qvb::check
