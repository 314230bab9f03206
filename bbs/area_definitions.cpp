#include "bbs/area_definitions.h"

#include <vector>

#include "bbs/text_fields.h"

namespace qvb::bbs {
namespace {

constexpr std::size_t kListingNameOffset = 41;
constexpr std::size_t kFilesDirAOffset = 54;
constexpr std::size_t kFilesDirBOffset = 95;
constexpr std::size_t kRecordsPerBlock = 256;

std::string uploadsPath(const CurrentEntry& entry) { return entry.dataDir + "UPLOADS.DAT"; }

}  // namespace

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
  std::vector<char> block(kRecordsPerBlock * kAreaRecordSize);
  for (;;) {
    int err = 0;
    long got = dos::readFull(file, block.data(), block.size(), err);
    // Areas past a failed read would be passed over as if they had no record.
    if (err != 0) {
      dos::closeBinary(file);
      index.areas.clear();
      return err;
    }
    // Only whole records count: a partial one at the end is not compared.
    std::size_t records = static_cast<std::size_t>(got) / kAreaRecordSize;
    for (std::size_t r = 0; r < records; ++r) {
      std::string_view record(block.data() + r * kAreaRecordSize, kAreaRecordSize);
      std::string name = stripColourCodes(record.substr(kListingNameOffset));
      if (index.areas.count(name) != 0) continue;  // only the first record of a name is used
      index.areas.emplace(std::move(name),
                          AreaDirectories{stripColourCodes(record.substr(kFilesDirAOffset)),
                                          stripColourCodes(record.substr(kFilesDirBOffset))});
    }
    if (static_cast<std::size_t>(got) < block.size()) break;
  }
  dos::closeBinary(file);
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
