// An area's listing (.DIR): a header record, then one 146-byte record per
// file, read in large blocks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bbs/record_blocks.h"
#include "platform/dos.h"

namespace qvb::bbs {

constexpr std::size_t kDirRecordSize = 146;
constexpr std::size_t kListingRecordsPerBlock = 448;  // about 64 KiB a read

struct DirRecord {
  std::array<char, kDirRecordSize> bytes{};
};

// The fields of a listing record, each from its offset to the record's end.
std::string_view entryName(const DirRecord& record);
std::string_view entryDescription(const DirRecord& record);
int fileCount(const DirRecord& header);  // signed 16-bit, header only
std::uint16_t statusFlags(const DirRecord& record);

static_assert(sizeof(DirRecord) == kDirRecordSize);

struct AreaListing {
  dos::BinaryFile file;
  dos::ByteSource source;  // read instead of `file` when set
  std::size_t recordsPerBlock = kListingRecordsPerBlock;
  RecordBlocks<DirRecord> records;  // `consumed` counts the header too
  int error = 0;                    // the open or read error that ended the listing, if one did
  dos::FileSnapshot aheadFrom;      // the file as it was before the read ahead
};

// Opens the listing and reads its header. False when it can't be opened
// (`error` says why) or holds no whole header record.
bool openAreaListing(std::string_view path, AreaListing& listing, int& count);
// The same for the listing that `source` gives, read `recordsPerBlock`
// records at a time.
bool openAreaListingFrom(const dos::ByteSource& source, AreaListing& listing, int& count,
                         std::size_t recordsPerBlock = kListingRecordsPerBlock);
// The next record. False when the listing has no whole record left (its end,
// or a read error, which ends it there and is kept in `error`).
bool readListingEntry(AreaListing& listing, DirRecord& record);
// The same in place: the record stays valid until the next read; nullptr
// when no whole record is left.
const DirRecord* nextListingEntry(AreaListing& listing);
// Reads ahead, at once, up to `count` records in all: the walk looks at
// every name of an area before its first entry.
void readListingAhead(AreaListing& listing, int count);
// The records read ahead and not yet handed out.
std::span<const DirRecord> recordsAhead(const AreaListing& listing);
// Forgets what was read ahead: the next record comes from the file as it is
// now (HATCH may have changed it).
void rereadListingAhead(AreaListing& listing);
void closeAreaListing(AreaListing& listing);

// Bits 0, 1 and 2 of the status word each keep an entry from being hatched.
bool isEntryFlagged(const DirRecord& record);

}  // namespace qvb::bbs
