// The Tick side's duplicate lists: the STOPDUP directory named in the Tick
// configuration, and one list per area of the files already hatched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// "%s\%s.DUP": the duplicate list of an area.
std::string dupListPath(const CurrentEntry& entry, std::string_view baseName);

// 0 when `dupDir` names a directory, else the error for it. An empty one
// names the root of the current drive, which is always there.
int dupDirectoryError(const CurrentEntry& entry);
// True for an error of dupDirectoryError that says the directory is not
// there (or is a file): no area would have a list, and every file on disk
// would count as new. Any other error (it can't be looked up) leaves each
// list unreadable, which hatches none of its files.
bool dupDirectoryMissing(int err);

// A word of at most 13 characters as a 16-byte key: the characters in
// order from the low byte of `lo`, zero padding, and the length in the top
// byte of `hi` (all zero: no word).
struct ShortWord {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool operator==(const ShortWord&) const = default;
};

// One area's list read once: the first word of every line, valid while the
// list keeps its identity. Words longer than any listing name can be are
// not kept, nor words past the table's room; such a name is looked up in
// the file itself, and so is every name of a list too large for memory.
struct DupListIndex {
  // How a list that can't be read is reported; kept when the index is read
  // anew.
  void (*reportError)(std::string_view path, int err) = dos::reportSystemError;
  bool loaded = false;
  std::string baseName;
  std::string path;
  dos::FileIdentity identity;
  bool settled = false;
  bool unreadable = false;
  bool hasLongWords = false;
  bool overflowed = false;           // more words than the table takes (16 million)
  bool inFile = false;               // no table: the list is too large for memory
  std::vector<ShortWord> words;      // each word once, in the order read
  std::vector<std::uint32_t> slots;  // open-addressed: 1 + a place in `words`
};

// True when `fileName` is the first word of a line of the area's list.
bool isAlreadyHatched(const CurrentEntry& entry, std::string_view baseName, DupListIndex& index);

// Adds the first word of every line that `reader` gives to the index.
// Returns the read error, 0 when the list was read to its end.
int fillDupListIndex(dos::TextReader& reader, DupListIndex& index);
// What a filled index says of a name; InListOnly: a word too long for it,
// one past its room, or any word of a list too large for memory may be the
// name, and only the list itself can tell.
enum class IndexAnswer { Listed, NotListed, InListOnly };
IndexAnswer lookUpDupListIndex(DupListIndex& index, std::string_view fileName);
// True when `fileName` is the first word of a line that `reader` gives.
bool listNames(dos::TextReader& reader, std::string_view fileName);

// Forgets the index when the list changed since it was read.
void revalidateDupList(DupListIndex& index);

}  // namespace qvb::hatch
