#include "bbs/area_listing.h"

namespace qvb::bbs {
namespace {

constexpr std::size_t kEntryNameOffset = 0;
constexpr std::size_t kDescriptionOffset = 13;
constexpr std::size_t kFileCountOffset = 79;
constexpr std::size_t kStatusFlagsOffset = 135;

std::uint16_t word16(const DirRecord& r, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(r.bytes[offset]) |
                                    (static_cast<unsigned char>(r.bytes[offset + 1]) << 8));
}

std::string_view fieldAt(const DirRecord& r, std::size_t offset) {
  return std::string_view(r.bytes.data() + offset, kDirRecordSize - offset);
}

bool readHeader(AreaListing& listing, int& count) {
  const DirRecord* header = nextListingEntry(listing);
  if (header == nullptr) return false;
  count = fileCount(*header);
  return true;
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
  // The block's memory is kept from one listing to the next, not taken
  // afresh for every area.
  std::vector<DirRecord> block = std::move(listing.records.block);
  listing = AreaListing{};
  listing.records.block = std::move(block);
  count = 0;
  if (listing.error = dos::openBinary(path, dos::PathKind::Formed, listing.file);
      listing.error != 0) {
    return false;
  }
  if (!readHeader(listing, count)) {
    closeAreaListing(listing);
    return false;
  }
  return true;
}

bool openAreaListingFrom(const dos::ByteSource& source, AreaListing& listing, int& count,
                         std::size_t recordsPerBlock) {
  listing = AreaListing{};
  listing.source = source;
  listing.recordsPerBlock = recordsPerBlock;
  count = 0;
  return readHeader(listing, count);
}

const DirRecord* nextListingEntry(AreaListing& listing) {
  const DirRecord* record =
      nextRecord(listing.records, listing.recordsPerBlock, listing.file, listing.source);
  if (record == nullptr && listing.records.error != 0) listing.error = listing.records.error;
  return record;
}

void readListingAhead(AreaListing& listing, int count) {
  RecordBlocks<DirRecord>& records = listing.records;
  if (count <= 0) return;
  // Taken even when the first block held the whole file (a small listing):
  // it is what lets the block be kept over a HATCH run.
  const dos::FileIdentity id = dos::identityOfOpen(listing.file);
  if (listing.source.read == nullptr) listing.aheadFrom = dos::snapshotAfterRead(id);
  if (records.ended) return;
  std::size_t want = static_cast<std::size_t>(count) * kDirRecordSize;
  // No more room than the file holds (a count can run far past its end).
  if (listing.source.read == nullptr && id.valid && id.size >= records.consumed) {
    const auto left = static_cast<std::size_t>(id.size - records.consumed);
    if (left < want) want = left;
  }
  const std::size_t have = records.end - records.pos;
  if (have >= want) return;
  char* bytes = reinterpret_cast<char*>(records.block.data());
  std::memmove(bytes, bytes + records.pos, have);
  records.block.resize((want + kDirRecordSize - 1) / kDirRecordSize);
  bytes = reinterpret_cast<char*>(records.block.data());
  const std::size_t room = records.block.size() * kDirRecordSize - have;
  int err = 0;
  const long got = dos::readFull(listing.file, listing.source, bytes + have, room, err);
  if (err != 0) records.error = err;
  records.pos = 0;
  records.end = have + static_cast<std::size_t>(got);
  if (err != 0 || static_cast<std::size_t>(got) < room) records.ended = true;
}

std::span<const DirRecord> recordsAhead(const AreaListing& listing) {
  const RecordBlocks<DirRecord>& records = listing.records;
  if (records.end <= records.pos) return {};
  return {records.block.data() + records.pos / kDirRecordSize,
          (records.end - records.pos) / kDirRecordSize};
}

void rereadListingAhead(AreaListing& listing) {
  RecordBlocks<DirRecord>& records = listing.records;
  if (records.ended && records.error != 0) return;  // a failed read ended it for good
  // A file settled before its read ahead, and as it was then, holds what
  // was read of it since: a HATCH run that left it alone costs a stat, not
  // a read of the block again.
  if (listing.source.read == nullptr &&
      dos::unchangedSince(listing.aheadFrom, dos::identityOfOpen(listing.file))) {
    return;
  }
  records.pos = records.end = 0;
  records.ended = !dos::seekBinary(listing.file, records.consumed);
}

bool readListingEntry(AreaListing& listing, DirRecord& record) {
  const DirRecord* next = nextListingEntry(listing);
  if (next == nullptr) return false;
  record = *next;
  return true;
}

void closeAreaListing(AreaListing& listing) {
  dos::closeBinary(listing.file);
  listing.records.pos = listing.records.end = 0;
}

}  // namespace qvb::bbs
