// The Tick side's duplicate lists: one list per area, in the STOPDUP
// directory (dup_directory.h), of the files already hatched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/current_entry.h"
#include "hatch/short_name_set.h"
#include "platform/dos.h"

namespace qvb::hatch {

// "%s\%s.DUP": the duplicate list of an area.
std::string dupListPath(const CurrentEntry& entry, std::string_view baseName);

// One area's list, read against the names that will be asked about (the
// area's listing holds at most 32,767), so that its memory is bounded by
// the listing, not by the list: each first word of the list marks the name
// it equals. A list that HATCH appended to is read on from where the last
// read ended.
struct DupListIndex {
  // How a list that can't be read is reported; kept when the index is read
  // anew.
  void (*reportError)(std::string_view path, int err) = dos::reportSystemError;
  std::string baseName;
  std::string path;
  ShortNameSet names;         // the names asked about, told or met
  std::vector<char> hatched;  // by place in `names`: a first word of the list
  bool loaded = false;        // the list was read for `names`
  bool unreadable = false;    // it may name any file
  // The last piece of the list, when it may still grow: its first word
  // counts now, but an append could make it another.
  bool hasOpenWord = false;
  ShortName openWord;
  // Where the last read ended, to tell an append from any other change.
  dos::FileSnapshot snapshot;
  bool appendable = false;   // an append can be read on from `readEnd`
  std::int64_t readEnd = 0;  // the start of the piece that comes next
  std::int64_t fileEnd = 0;  // the bytes read
  std::string lastBlock;     // the bytes just before `fileEnd`
};

// Forgets the last area; the area's listing names (about `count`) follow
// with expectName.
void startArea(DupListIndex& index, const CurrentEntry& entry, std::string_view baseName,
               std::size_t count = 0);
// The name's place among the names the list is read for (kNoPlace for a
// name too long to be one).
constexpr std::size_t kNoPlace = ShortNameSet::kNotThere;
std::size_t expectName(DupListIndex& index, std::string_view fileName);
void nameAt(const DupListIndex& index, std::size_t place, std::string& name);

// True when `fileName` is the first word of a line of the area's list.
bool isAlreadyHatched(const CurrentEntry& entry, std::string_view baseName, DupListIndex& index);
// The same for the name told at `place`, without looking it up again.
bool isHatchedAt(DupListIndex& index, std::size_t place);

// Marks the names told that are first words of the lines `reader` gives.
// Returns the read error, 0 when the list was read to its end.
int fillDupListIndex(dos::TextReader& reader, DupListIndex& index);
// What a filled index says of a name; InListOnly: a name it wasn't told, or
// one longer than a listing name, may be in the list, and only the list can
// tell.
enum class IndexAnswer { Listed, NotListed, InListOnly };
IndexAnswer lookUpDupListIndex(const DupListIndex& index, std::string_view fileName);
// True when `fileName` is the first word of a line that `reader` gives.
bool listNames(dos::TextReader& reader, std::string_view fileName);

// Brings the index up to date with the list: unchanged, kept; appended to,
// read on; anything else, read anew at the next lookup.
void revalidateDupList(DupListIndex& index);

}  // namespace qvb::hatch
