// Whole fixed-size records read from a file in large blocks and handed out
// where they lie: the area listings and UPLOADS.DAT are read this way.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dos.h"

namespace qvb::bbs {

template <typename Record>
struct RecordBlocks {
  std::vector<Record> block;  // records start at whole records, always
  std::size_t pos = 0;        // in bytes, as `end`
  std::size_t end = 0;
  bool ended = false;
  std::int64_t consumed = 0;  // bytes of the records handed out
  int error = 0;              // the read error that ended them, if one did
};

// The next whole record, read `perBlock` records at a time from `file` (from
// `source` when that is set); it stays valid until the next call. nullptr
// when no whole record is left: the end, or a read error, which ends the
// records there and is kept in `error`.
template <typename Record>
const Record* nextRecord(RecordBlocks<Record>& blocks, std::size_t perBlock, dos::BinaryFile& file,
                         const dos::ByteSource& source) {
  constexpr std::size_t kSize = sizeof(Record);
  if (blocks.end - blocks.pos < kSize) {
    if (blocks.ended) return nullptr;
    // Keep what is left of a record, then fill the block behind it.
    const std::size_t left = blocks.end - blocks.pos;
    blocks.block.resize(perBlock);
    char* bytes = reinterpret_cast<char*>(blocks.block.data());
    const std::size_t room = perBlock * kSize;
    std::memmove(bytes, bytes + blocks.pos, left);
    int err = 0;
    const long got = dos::readFull(file, source, bytes + left, room - left, err);
    if (err != 0) blocks.error = err;
    blocks.pos = 0;
    blocks.end = left + static_cast<std::size_t>(got);
    if (blocks.end < room) blocks.ended = true;
    if (blocks.end < kSize) return nullptr;
  }
  const Record* record = &blocks.block[blocks.pos / kSize];
  blocks.pos += kSize;
  blocks.consumed += static_cast<std::int64_t>(kSize);
  return record;
}

}  // namespace qvb::bbs
