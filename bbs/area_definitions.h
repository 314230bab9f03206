// UPLOADS.DAT, the BBS's area definitions: 237-byte records naming each
// area's listing and its two file directories.
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/current_entry.h"
#include "platform/dos.h"
#include "platform/name_hash.h"

namespace qvb::bbs {

constexpr std::size_t kAreaRecordSize = 237;
constexpr std::size_t kAreaRecordsPerBlock = 256;  // read at once

struct AreaDirectories {
  std::string filesDirA;
  std::string filesDirB;
};

struct AreaRecord {
  std::array<char, kAreaRecordSize> bytes{};
};
static_assert(sizeof(AreaRecord) == kAreaRecordSize);

// What a record says: the area's listing name and its directories, each the
// plain text of its field.
struct AreaDefinition {
  std::string listingName;
  AreaDirectories directories;
};
AreaDefinition parseAreaRecord(const AreaRecord& record);

// UPLOADS.DAT read once: the first record of each plain listing name, valid
// while the file keeps the identity it had when it was read.
// For the walk, which asks of an area at a time, it is kept flat instead
// (`slots`): each record's number by a keyed hash of its plain listing
// name, every record in the file's order so that a lookup meets the first
// record of a name first, and the record read again when an area asks for
// it; whatever the file's size, 16 bytes a record at the most.
struct AreaIndex {
  bool loaded = false;
  dos::FileIdentity identity;
  bool settled = false;
  std::unordered_map<std::string, AreaDirectories> areas;
  std::string lastName;                       // the area looked up last
  const AreaDirectories* lastArea = nullptr;  // its record, or none
  bool flatLoaded = false;
  dos::FileSnapshot snapshot;
  dos::HashKey key = dos::runHashKey();
  std::vector<std::uint64_t> slots;  // a tag from the hash | 1 + record number; 0 is empty
  bool lastFound = false;            // whether the area looked up last has a record
  AreaDirectories lastDirectories;   // its directories
};

// Adds to the index the first record of each listing name among the whole
// records read from `file` (from `source` when that is set), `recordsPerBlock`
// at a time; a partial record at the end is not read. Returns the read error,
// or 0.
int fillAreaIndex(dos::BinaryFile& file, const dos::ByteSource& source, AreaIndex& index,
                  std::size_t recordsPerBlock = kAreaRecordsPerBlock);
// Reads UPLOADS.DAT into the index. Returns 0, or the error that kept it
// from being read whole (the index is then not loaded).
int loadAreaIndex(const CurrentEntry& entry, AreaIndex& index);

// The directories of the first record of UPLOADS.DAT whose plain listing
// name is `areaName`, through the flat index: false when it has none. Ends
// the program when UPLOADS.DAT can't be read.
bool findAreaDirectories(const CurrentEntry& entry, AreaIndex& index, AreaDirectories& dirs);
// The same over UPLOADS.DAT's bytes in memory: the flat index made of them,
// and an area looked up in it.
void fillFlatIndex(std::string_view bytes, AreaIndex& index);
bool findAreaDirectoriesIn(std::string_view bytes, const AreaIndex& index,
                           std::string_view areaName, AreaDirectories& dirs);

// True when the area has a record in UPLOADS.DAT and `fileName` exists in
// its upload directory (B) or its download directory (A), tried in that
// order. Ends the program when UPLOADS.DAT can't be opened.
bool isInAreaDirectories(const CurrentEntry& entry, AreaIndex& index);

// Forgets the index when UPLOADS.DAT changed since it was read.
void revalidateAreaIndex(const CurrentEntry& entry, AreaIndex& index);

}  // namespace qvb::bbs
