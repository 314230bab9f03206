#include "hatch/dup_lists.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bbs/text_fields.h"

namespace qvb::hatch {
namespace {

// A name from a listing field of 12 characters compacts to at most 13.
constexpr std::size_t kIndexedWordMax = 13;
// Tables up to 1 MiB are kept from one area to the next.
constexpr std::size_t kReusedSlotsMax = std::size_t{1} << 16;

std::string dupListPath(const CurrentEntry& entry, std::string_view baseName) {
  return entry.dupDir + "\\" + std::string(baseName) + ".DUP";
}

// Calls `seen` with the first word of each line until it returns true.
// Returns the read error, 0 when the list was read to its end.
template <typename Seen>
int forEachFirstWord(dos::TextReader& reader, Seen seen) {
  std::string scratch;
  std::string_view piece;
  while (dos::readTextPieceCut(reader, piece, scratch)) {
    if (seen(bbs::firstWord(piece))) return 0;
  }
  return reader.error;
}

// Built in registers, byte by byte: a copy through memory would stall
// the loads that follow it, and this runs for every line and every entry.
bool makeShortWord(std::string_view word, ShortWord& key) {
  if (word.empty() || word.size() > kIndexedWordMax) return false;
  std::uint64_t lo = 0;
  std::uint64_t hi = static_cast<std::uint64_t>(word.size()) << 56;
  const std::size_t low = word.size() < 8 ? word.size() : 8;
  for (std::size_t i = 0; i < low; ++i) {
    lo |= static_cast<std::uint64_t>(static_cast<unsigned char>(word[i])) << (8 * i);
  }
  for (std::size_t i = 8; i < word.size(); ++i) {
    hi |= static_cast<std::uint64_t>(static_cast<unsigned char>(word[i])) << (8 * (i - 8));
  }
  key = ShortWord{lo, hi};
  return true;
}

bool isEmpty(const ShortWord& key) { return key.hi == 0; }

// Two multiplies, the high half folded down: every byte of the name
// reaches the low bits that pick the slot.
std::size_t hashOf(const ShortWord& key) {
  std::uint64_t h = ((key.lo * 0x9E3779B97F4A7C15ull) ^ key.hi) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

// The slot that holds `key`, or the empty one where it belongs.
ShortWord& slotAt(std::vector<ShortWord>& slots, const ShortWord& key, std::size_t hash) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (isEmpty(slots[i]) || slots[i] == key) return slots[i];
  }
}

ShortWord& slotFor(std::vector<ShortWord>& slots, const ShortWord& key) {
  return slotAt(slots, key, hashOf(key));
}

// Words go in by batches: the slots of a batch are fetched into the cache
// together, not one miss after another.
constexpr std::size_t kBatch = 32;
struct WordBatch {
  ShortWord keys[kBatch];
  std::size_t size = 0;
};

void insertBatch(DupListIndex& index, WordBatch& batch) {
  while (2 * (index.count + batch.size) > index.slots.size()) {
    std::vector<ShortWord> old(2 * index.slots.size());
    old.swap(index.slots);
    for (const ShortWord& w : old) {
      if (!isEmpty(w)) slotFor(index.slots, w) = w;
    }
  }
  const std::size_t mask = index.slots.size() - 1;
  std::size_t hashes[kBatch];
  for (std::size_t i = 0; i < batch.size; ++i) {
    hashes[i] = hashOf(batch.keys[i]);
#if defined(__GNUC__)
    __builtin_prefetch(&index.slots[hashes[i] & mask], 1);
#endif
  }
  for (std::size_t i = 0; i < batch.size; ++i) {
    ShortWord& slot = slotAt(index.slots, batch.keys[i], hashes[i]);
    if (isEmpty(slot)) {
      slot = batch.keys[i];
      ++index.count;
    }
  }
  batch.size = 0;
}

void loadIndex(DupListIndex& index, std::string_view baseName, const std::string& path) {
  // The last area's table is reused when it is of a common size: a new
  // one of that size would be fresh pages from the system for every area.
  std::vector<ShortWord> slots = std::move(index.slots);
  const std::size_t size =
      slots.size() >= 1024 && slots.size() <= kReusedSlotsMax ? slots.size() : 1024;
  index = DupListIndex{};
  slots.assign(size, ShortWord{});
  if (slots.capacity() > kReusedSlotsMax) slots.shrink_to_fit();
  index.slots = std::move(slots);
  index.loaded = true;
  index.baseName = baseName;
  index.path = path;
  dos::TextReader reader;
  int err = dos::openText(path, dos::PathKind::Formed, reader);
  index.identity =
      err == 0 ? dos::identityOfOpen(reader.file) : dos::identityOf(path, dos::PathKind::Formed);
  index.settled = dos::identityIsSettled(index.identity);
  // Only a list that isn't there names no file; one that is there but can't
  // be opened is as unreadable as one whose read fails.
  if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG) return;  // nothing hatched yet
  if (err == 0) {
    WordBatch batch;
    err = forEachFirstWord(reader, [&](std::string_view word) {
      if (word.size() > kIndexedWordMax) {
        index.hasLongWords = true;
      } else if (makeShortWord(word, batch.keys[batch.size]) && ++batch.size == kBatch) {
        insertBatch(index, batch);
      }
      return false;
    });
    insertBatch(index, batch);
  }
  dos::closeText(reader);
  if (err != 0) {
    // A list that can't be read through may name any file: none of the
    // area's files is hatched now, so none is hatched twice.
    dos::reportSystemError(path, err);
    index.unreadable = true;
  }
}

bool scanForLongName(const std::string& path, std::string_view fileName) {
  dos::TextReader reader;
  if (dos::openText(path, dos::PathKind::Formed, reader) != 0) return false;
  bool found = false;
  forEachFirstWord(reader, [&](std::string_view word) { return found = (word == fileName); });
  dos::closeText(reader);
  return found;
}

}  // namespace

bool readDupDirectory(CurrentEntry& entry, std::string_view tickConfigPath) {
  dos::TextReader reader;
  if (int err = dos::openText(tickConfigPath, dos::PathKind::AsGiven, reader); err != 0) {
    dos::reportSystemError(tickConfigPath, err);
    dos::exitProgram(1);
  }
  std::string line;
  while (dos::readTextLine(reader, line)) {
    for (char& c : line) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    bbs::cutAtNewline(line);
    if (line.compare(0, 7, "STOPDUP") != 0) continue;
    std::string value(bbs::firstWord(std::string_view(line).substr(7)));
    if (!value.empty() && value.back() == '\\') value.pop_back();
    entry.dupDir = value;
    dos::closeText(reader);
    dos::writeOut("Retrieved STOPDUP directory: " + entry.dupDir + "\n");
    return true;
  }
  int err = reader.error;
  dos::closeText(reader);
  if (err != 0) {
    dos::reportSystemError(tickConfigPath, err);
    dos::exitProgram(1);
  }
  dos::writeOut("STOPDUP directory not designated.  This is a required command for Qv-Brood.\n");
  return false;
}

bool isAlreadyHatched(const CurrentEntry& entry, std::string_view baseName, DupListIndex& index) {
  if (!index.loaded || index.baseName != baseName) {
    loadIndex(index, baseName, dupListPath(entry, baseName));
  }
  if (index.unreadable) return true;
  if (entry.fileName.size() > kIndexedWordMax) {
    return index.hasLongWords && scanForLongName(index.path, entry.fileName);
  }
  ShortWord key;
  if (!makeShortWord(entry.fileName, key)) return false;
  return slotFor(index.slots, key) == key;
}

void revalidateDupList(DupListIndex& index) {
  if (index.loaded &&
      (!index.settled || dos::identityOf(index.path, dos::PathKind::Formed) != index.identity)) {
    index.loaded = false;
  }
}

}  // namespace qvb::hatch
