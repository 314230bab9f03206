// The walk over every area of the area list and every entry of its listing.
#pragma once

#include <string_view>

#include "bbs/area_definitions.h"
#include "common/current_entry.h"
#include "hatch/dup_lists.h"
#include "platform/dos.h"

namespace qvb::driver {

// What the walk has read once and keeps while the files stay as they were.
struct WalkIndexes {
  hatch::DupListIndex dupList;
  bbs::AreaIndex areas;
};

// The two command-line arguments, handed on to HATCH.
struct HatchArguments {
  std::string_view tickConfigPath;
  std::string_view days;
};

void walkAreas(CurrentEntry& entry, dos::TextReader& areaList, const HatchArguments& args);

}  // namespace qvb::driver
