// The STOPDUP directory that the Tick configuration names, where the
// duplicate lists are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/current_entry.h"
#include "platform/dos.h"

namespace qvb::hatch {

// The value of the first STOPDUP line of the Tick configuration, upper
// case, one final backslash taken off, into `dupDir`; `found` false when
// there is none. Returns the error that kept the file from being read, or 0.
int findDupDirectory(std::string_view tickConfigPath, std::string& dupDir, bool& found);
// The same from the configuration that `reader` is open on.
int findDupDirectoryIn(dos::TextReader& reader, std::string& dupDir, bool& found);
// The directory that a line of the Tick configuration names when it is a
// STOPDUP line ("STOPDUP" in any case at its very start): the first word
// after the keyword, upper case, less one trailing backslash. None for any
// other line.
std::optional<std::string> stopDupDirectory(std::string_view text);

// The same into `dupDir` of the entry, and says so. False (after its
// message) when there is none; ends the program when the configuration
// can't be read.
bool readDupDirectory(CurrentEntry& entry, std::string_view tickConfigPath);

// 0 when `dupDir` names a directory, else the error for it. An empty one
// names the root of the current drive, which is always there.
int dupDirectoryError(const CurrentEntry& entry);
// True for an error of dupDirectoryError that says the directory is not
// there (or is a file): no area would have a list, and every file on disk
// would count as new. Any other error (it can't be looked up) leaves each
// list unreadable, which hatches none of its files.
bool dupDirectoryMissing(int err);

}  // namespace qvb::hatch
