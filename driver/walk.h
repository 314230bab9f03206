// The walk over every area of the area list and every entry of its listing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/area_definitions.h"
#include "bbs/area_listing.h"
#include "common/current_entry.h"
#include "hatch/dup_lists.h"
#include "platform/dos.h"

namespace qvb::driver {

// What the walk has read once and keeps while the files stay as they were.
struct WalkIndexes {
  hatch::DupListIndex dupList;
  bbs::AreaIndex areas;
  bbs::AreaListing listing;        // the area's, its memory kept for the next
  std::vector<std::size_t> known;  // of each entry read ahead: see walk.cpp
};

// The two command-line arguments, handed on to HATCH.
struct HatchArguments {
  std::string_view tickConfigPath;
  std::string_view days;
};

// What the walk tells its caller as it goes. The chain of tests is the
// walk's alone; the caller chooses what becomes of what it finds: qv-brood
// writes its progress lines and hatches, qv-check gathers a plan.
struct WalkSteps {
  // An area's listing: opened with its header count, or not (`err` says why;
  // 0 when it holds no whole header).
  std::function<void(const std::string& baseName, const std::string& path, bool opened, int count,
                     int err)>
      reading;
  // The listing ended after `read` of its `count` entries; `err` is the read
  // error that ended it, or 0.
  std::function<void(const std::string& baseName, const std::string& path, int read, int count,
                     int err)>
      endedEarly;
  // An entry whose name, in `fileName`, is no DOS file name.
  std::function<void(const std::string& baseName, const CurrentEntry& entry)> invalidName;
  // A file that passed every test: `fileName`, `areaName` and `description`
  // are set. True when HATCH ran (and may have changed files).
  std::function<bool(CurrentEntry& entry)> passed;
};

// Walks the areas of the open area list. Returns the error that ended its
// reading, 0 at its end.
int walkAreas(CurrentEntry& entry, dos::TextReader& areaList, WalkIndexes& indexes,
              const WalkSteps& steps);

// qv-brood's steps: the progress lines, and HATCH for each file that passed.
WalkSteps hatchingSteps(const HatchArguments& args);

}  // namespace qvb::driver
