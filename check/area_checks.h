// The findings of one area: its listing, its record in UPLOADS.DAT, its two
// directories and its duplicate list.
#pragma once

#include "bbs/area_definitions.h"
#include "check/area_walk.h"
#include "check/findings.h"
#include "common/current_entry.h"

namespace qvb::check {

// What is known beside the area's own facts.
struct AreaContext {
  const bbs::AreaIndex* uploads = nullptr;  // UPLOADS.DAT read whole, or none
  bool dupDirThere = false;                 // the duplicate lists can be looked at
  bool walked = false;                      // the facts come from the walk
};

void checkArea(const CurrentEntry& entry, const AreaFacts& area, const AreaContext& context,
               Findings& findings);

}  // namespace qvb::check
