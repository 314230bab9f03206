#include "bbs/area_definitions.h"

#include <cerrno>

#include "bbs/record_blocks.h"
#include "bbs/text_fields.h"

namespace qvb::bbs {
namespace {

constexpr std::size_t kListingNameOffset = 41;
constexpr std::size_t kFilesDirAOffset = 54;
constexpr std::size_t kFilesDirBOffset = 95;

std::string uploadsPath(const CurrentEntry& entry) { return entry.dataDir + "UPLOADS.DAT"; }

[[noreturn]] void failOn(int err) {
  dos::reportSystemError("UPLOADS.DAT", err);
  dos::exitProgram(1);
}

std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Every record of a name is indexed, in the file's order: a lookup meets
// the first of them first, and only the first record of a name is used.
void indexRecord(AreaIndex& index, std::string_view name, std::uint64_t record) {
  const std::uint64_t hash = dos::hashBytes(index.key, name);
  const std::size_t mask = index.slots.size() - 1;
  std::size_t i = hash & mask;
  while (index.slots[i] != 0) i = (i + 1) & mask;
  index.slots[i] = (static_cast<std::uint64_t>(tagOf(hash)) << 32) | (record + 1);
}

std::string_view nameField(std::string_view record) {
  return record.substr(kListingNameOffset, kAreaRecordSize - kListingNameOffset);
}

// Room for `records` records and more: a table at most half full.
void sizeFlatIndex(AreaIndex& index, std::size_t records) {
  std::size_t room = 16;
  while (room < 2 * records + 2) room *= 2;
  index.slots.assign(room, 0);
}

// Indexes every whole record from the file's start. False when it holds
// more than the table has room for (it grew since its size was taken).
bool indexRecords(dos::BinaryFile& file, AreaIndex& index, std::int64_t& bytesRead) {
  if (!dos::seekBinary(file, 0)) failOn(EIO);
  RecordBlocks<AreaRecord> records;
  std::uint64_t number = 0;
  std::string name;  // only the name: the directories are read when asked for
  while (const AreaRecord* record =
             nextRecord(records, kAreaRecordsPerBlock, file, dos::ByteSource{})) {
    if (2 * (number + 1) > index.slots.size()) return false;
    stripColourCodes(nameField(std::string_view(record->bytes.data(), kAreaRecordSize)), name);
    indexRecord(index, name, number++);
  }
  // Areas past a failed read would be passed over as if they had no record.
  if (records.error != 0) failOn(records.error);
  bytesRead = static_cast<std::int64_t>(number * kAreaRecordSize);
  return true;
}

void loadFlatIndex(dos::BinaryFile& file, AreaIndex& index) {
  const dos::FileIdentity id = dos::identityOfOpen(file);
  const std::int64_t records = id.valid ? id.size / static_cast<std::int64_t>(kAreaRecordSize) : 0;
  sizeFlatIndex(index, static_cast<std::size_t>(records));
  std::int64_t bytesRead = 0;
  while (!indexRecords(file, index, bytesRead)) sizeFlatIndex(index, index.slots.size());
  // Read whole, a partial record at the end left out; one that grew while
  // it was read is no settled one.
  const dos::FileIdentity after = dos::identityOfOpen(file);
  const auto size = static_cast<std::int64_t>(kAreaRecordSize);
  index.snapshot = dos::snapshotAfterRead(after);
  if (after.valid && bytesRead != after.size - after.size % size) index.snapshot.settled = false;
  index.flatLoaded = true;
}

// The first record whose plain listing name is `areaName`, its records got
// by number through `read` (false for one not there whole).
template <typename ReadRecord>
bool lookUpFlatIndex(const AreaIndex& index, std::string_view areaName, AreaDirectories& area,
                     ReadRecord read) {
  const std::uint64_t hash = dos::hashBytes(index.key, areaName);
  const std::size_t mask = index.slots.size() - 1;
  AreaRecord record;
  for (std::size_t i = hash & mask; index.slots[i] != 0; i = (i + 1) & mask) {
    const std::uint64_t slot = index.slots[i];
    if ((slot >> 32) != tagOf(hash)) continue;
    if (!read((slot & 0xFFFFFFFFull) - 1, record)) continue;
    AreaDefinition definition = parseAreaRecord(record);
    if (definition.listingName != areaName) continue;
    area = std::move(definition.directories);
    return true;
  }
  return false;
}

}  // namespace

AreaDefinition parseAreaRecord(const AreaRecord& record) {
  const std::string_view bytes(record.bytes.data(), record.bytes.size());
  return AreaDefinition{stripColourCodes(bytes.substr(kListingNameOffset)),
                        AreaDirectories{stripColourCodes(bytes.substr(kFilesDirAOffset)),
                                        stripColourCodes(bytes.substr(kFilesDirBOffset))}};
}

int fillAreaIndex(dos::BinaryFile& file, const dos::ByteSource& source, AreaIndex& index,
                  std::size_t recordsPerBlock) {
  RecordBlocks<AreaRecord> records;
  while (const AreaRecord* record = nextRecord(records, recordsPerBlock, file, source)) {
    AreaDefinition area = parseAreaRecord(*record);
    // Only the first record of a name is used.
    index.areas.try_emplace(std::move(area.listingName), std::move(area.directories));
  }
  return records.error;
}

int loadAreaIndex(const CurrentEntry& entry, AreaIndex& index) {
  dos::BinaryFile file;
  index.loaded = false;
  if (int err = dos::openBinary(uploadsPath(entry), dos::PathKind::Formed, file); err != 0) {
    return err;
  }
  index.areas.clear();
  index.lastArea = nullptr;
  index.identity = dos::identityOfOpen(file);
  index.settled = dos::identityIsSettled(index.identity);
  // Areas past a failed read would be passed over as if they had no record.
  const int err = fillAreaIndex(file, dos::ByteSource{}, index);
  dos::closeBinary(file);
  if (err != 0) {
    index.areas.clear();
    return err;
  }
  index.loaded = true;
  return 0;
}

void fillFlatIndex(std::string_view bytes, AreaIndex& index) {
  const std::size_t records = bytes.size() / kAreaRecordSize;
  sizeFlatIndex(index, records);
  std::string name;
  for (std::size_t n = 0; n < records; ++n) {
    stripColourCodes(nameField(bytes.substr(n * kAreaRecordSize, kAreaRecordSize)), name);
    indexRecord(index, name, n);
  }
  index.flatLoaded = true;
}

bool findAreaDirectoriesIn(std::string_view bytes, const AreaIndex& index,
                           std::string_view areaName, AreaDirectories& area) {
  return lookUpFlatIndex(index, areaName, area, [&](std::uint64_t number, AreaRecord& record) {
    if (number >= bytes.size() / kAreaRecordSize) return false;
    bytes.copy(record.bytes.data(), kAreaRecordSize, number * kAreaRecordSize);
    return true;
  });
}

bool findAreaDirectories(const CurrentEntry& entry, AreaIndex& index, AreaDirectories& area) {
  dos::BinaryFile file;
  if (int err = dos::openBinary(uploadsPath(entry), dos::PathKind::Formed, file); err != 0) {
    failOn(err);
  }
  // Changed since it was indexed (not by HATCH, whose changes the walk
  // checks for): indexed anew, so that a record number means its record.
  if (!index.flatLoaded || dos::identityOfOpen(file) != index.snapshot.identity) {
    loadFlatIndex(file, index);
  }
  const bool found =
      lookUpFlatIndex(index, entry.areaName, area, [&](std::uint64_t number, AreaRecord& record) {
        int err = 0;
        if (!dos::seekBinary(file, static_cast<std::int64_t>(number * kAreaRecordSize))) {
          failOn(EIO);
        }
        const long got = dos::readFull(file, record.bytes.data(), kAreaRecordSize, err);
        if (err != 0) failOn(err);
        return got == static_cast<long>(kAreaRecordSize);
      });
  dos::closeBinary(file);
  return found;
}

bool isInAreaDirectories(const CurrentEntry& entry, AreaIndex& index) {
  // This runs for every candidate entry: the area found last is kept.
  if (!index.flatLoaded || index.lastName != entry.areaName) {
    index.lastFound = findAreaDirectories(entry, index, index.lastDirectories);
    index.lastName = entry.areaName;
  }
  if (!index.lastFound) return false;
  return dos::existsIn(index.lastDirectories.filesDirB, entry.fileName, dos::PathKind::Formed) ||
         dos::existsIn(index.lastDirectories.filesDirA, entry.fileName, dos::PathKind::Formed);
}

void revalidateAreaIndex(const CurrentEntry& entry, AreaIndex& index) {
  if (!index.loaded && !index.flatLoaded) return;
  const dos::FileIdentity now = dos::identityOf(uploadsPath(entry), dos::PathKind::Formed);
  if (index.loaded && (!index.settled || now != index.identity)) {
    index.loaded = false;
    index.areas.clear();
    index.lastArea = nullptr;
  }
  if (index.flatLoaded && !dos::unchangedSince(index.snapshot, now)) {
    index.flatLoaded = false;
    index.slots.clear();
  }
}

}  // namespace qvb::bbs
