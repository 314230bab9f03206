#include "bbs/area_listing.h"

#include <cstring>

namespace qvb::bbs {
namespace {

constexpr std::size_t kEntryNameOffset = 0;
constexpr std::size_t kDescriptionOffset = 13;
constexpr std::size_t kFileCountOffset = 79;
constexpr std::size_t kStatusFlagsOffset = 135;
constexpr std::size_t kRecordsPerBlock = 448;  // about 64 KiB a read

std::uint16_t word16(const DirRecord& r, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(r.bytes[offset]) |
                                    (static_cast<unsigned char>(r.bytes[offset + 1]) << 8));
}

std::string_view fieldAt(const DirRecord& r, std::size_t offset) {
  return std::string_view(r.bytes.data() + offset, kDirRecordSize - offset);
}

}  // namespace

std::string_view entryName(const DirRecord& record) { return fieldAt(record, kEntryNameOffset); }
std::string_view entryDescription(const DirRecord& record) {
  return fieldAt(record, kDescriptionOffset);
}
int fileCount(const DirRecord& header) {
  return static_cast<std::int16_t>(word16(header, kFileCountOffset));
}
std::uint16_t statusFlags(const DirRecord& record) { return word16(record, kStatusFlagsOffset); }

bool isEntryFlagged(const DirRecord& record) {
  std::uint16_t flags = statusFlags(record);
  return (flags & 1) != 0 || (flags & 2) != 0 || (flags & 4) != 0;
}

bool openAreaListing(std::string_view path, AreaListing& listing, int& count) {
  listing = AreaListing{};
  count = 0;
  if (listing.error = dos::openBinary(path, dos::PathKind::Formed, listing.file);
      listing.error != 0) {
    return false;
  }
  DirRecord header;
  if (!readListingEntry(listing, header)) {
    closeAreaListing(listing);
    return false;
  }
  count = fileCount(header);
  return true;
}

const DirRecord* nextListingEntry(AreaListing& listing) {
  if (listing.end - listing.pos < kDirRecordSize) {
    if (listing.ended) return nullptr;
    // Keep what is left of a record, then fill the block behind it.
    std::size_t left = listing.end - listing.pos;
    listing.block.resize(kRecordsPerBlock);
    char* bytes = reinterpret_cast<char*>(listing.block.data());
    const std::size_t size = listing.block.size() * kDirRecordSize;
    std::memmove(bytes, bytes + listing.pos, left);
    int err = 0;
    long got = dos::readFull(listing.file, bytes + left, size - left, err);
    if (err != 0) listing.error = err;
    listing.pos = 0;
    listing.end = left + static_cast<std::size_t>(got);
    if (listing.end < size) listing.ended = true;
    if (listing.end < kDirRecordSize) return nullptr;
  }
  const DirRecord* record = &listing.block[listing.pos / kDirRecordSize];
  listing.pos += kDirRecordSize;
  listing.consumed += static_cast<std::int64_t>(kDirRecordSize);
  return record;
}

void rereadListingAhead(AreaListing& listing) {
  if (listing.ended && listing.error != 0) return;  // a failed read ended it for good
  listing.pos = listing.end = 0;
  listing.ended = !dos::seekBinary(listing.file, listing.consumed);
}

bool readListingEntry(AreaListing& listing, DirRecord& record) {
  const DirRecord* next = nextListingEntry(listing);
  if (next == nullptr) return false;
  record = *next;
  return true;
}

void closeAreaListing(AreaListing& listing) {
  dos::closeBinary(listing.file);
  listing.block.clear();
  listing.pos = listing.end = 0;
}

}  // namespace qvb::bbs
