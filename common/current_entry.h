// The one record of the entry being examined, for the whole run.
#pragma once

#include <cstddef>
#include <string>

namespace qvb {

// The description holds at most 61 characters; every other field is kept
// whole, so a name or directory is never cut into one that means another.
constexpr std::size_t kDescriptionMax = 61;

struct CurrentEntry {
  std::string fileName;     // compact file name of the current entry
  std::string areaName;     // the area's base name, as in the area list
  std::string dupDir;       // duplicate-check directory, upper case, no final backslash
  std::string dataDir;      // BBS data directory, with its final backslash
  std::string description;  // plain description of the current entry
};

}  // namespace qvb
