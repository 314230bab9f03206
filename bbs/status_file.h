// STATUS.DAT, the BBS's status record: the program takes its data directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/current_entry.h"
#include "platform/dos.h"

namespace qvb::bbs {

constexpr std::size_t kStatusRecordSize = 5666;

// The data directory in a status record: the plain text of its data path.
// None when `bytes`, what was read of the record, don't hold the path's
// length byte and all its characters.
std::optional<std::string> parseStatusRecord(std::string_view bytes);

enum class StatusRead { Ok, Unreadable, NotValid };

// Fills `dataDir` from the status record read from `file` (from `source`
// when that is set). Unreadable sets `err`; NotValid: too short to hold the
// data path.
StatusRead readStatusRecord(dos::BinaryFile& file, const dos::ByteSource& source,
                            std::string& dataDir, int& err);

// The same from STATUS.DAT in the current directory, opened and closed.
StatusRead loadDataDirectory(CurrentEntry& entry, int& err);

// The same, and says so; ends the program with status 1 when the file can't
// be read or is too short.
void readDataDirectory(CurrentEntry& entry);

}  // namespace qvb::bbs
