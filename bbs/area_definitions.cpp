#include "bbs/area_definitions.h"

#include "bbs/record_blocks.h"
#include "bbs/text_fields.h"

namespace qvb::bbs {
namespace {

constexpr std::size_t kListingNameOffset = 41;
constexpr std::size_t kFilesDirAOffset = 54;
constexpr std::size_t kFilesDirBOffset = 95;

std::string uploadsPath(const CurrentEntry& entry) { return entry.dataDir + "UPLOADS.DAT"; }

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

bool isInAreaDirectories(const CurrentEntry& entry, AreaIndex& index) {
  if (!index.loaded) {
    if (int err = loadAreaIndex(entry, index); err != 0) {
      dos::reportSystemError("UPLOADS.DAT", err);
      dos::exitProgram(1);
    }
  }
  // This runs for every candidate entry: the area found last is kept.
  if (index.lastArea == nullptr || index.lastName != entry.areaName) {
    auto it = index.areas.find(entry.areaName);
    index.lastName = entry.areaName;
    index.lastArea = it == index.areas.end() ? nullptr : &it->second;
  }
  if (index.lastArea == nullptr) return false;
  return dos::existsIn(index.lastArea->filesDirB, entry.fileName, dos::PathKind::Formed) ||
         dos::existsIn(index.lastArea->filesDirA, entry.fileName, dos::PathKind::Formed);
}

void revalidateAreaIndex(const CurrentEntry& entry, AreaIndex& index) {
  if (index.loaded &&
      (!index.settled ||
       dos::identityOf(uploadsPath(entry), dos::PathKind::Formed) != index.identity)) {
    index.loaded = false;
    index.areas.clear();
    index.lastArea = nullptr;
  }
}

}  // namespace qvb::bbs
