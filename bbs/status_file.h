// STATUS.DAT, the BBS's status record: the program takes its data directory.
#pragma once

#include "common/current_entry.h"

namespace qvb::bbs {

constexpr std::size_t kStatusRecordSize = 5666;

enum class StatusRead { Ok, Unreadable, NotValid };

// Fills `dataDir` from STATUS.DAT in the current directory. Unreadable sets
// `err`; NotValid: too short to hold the data path.
StatusRead loadDataDirectory(CurrentEntry& entry, int& err);

// The same, and says so; ends the program with status 1 when the file can't
// be read or is too short.
void readDataDirectory(CurrentEntry& entry);

}  // namespace qvb::bbs
