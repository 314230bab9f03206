#include "hatch/dup_lists.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "bbs/text_fields.h"
#include "platform/byte_scan.h"

namespace qvb::hatch {
namespace {

// A name from a listing field of 12 characters compacts to at most 13.
constexpr std::size_t kIndexedWordMax = 13;
// Tables up to 256 KiB are kept from one area to the next.
constexpr std::size_t kReusedSlotsMax = std::size_t{1} << 16;

// Calls `seen` with each line, cut at its line feed, until it returns true.
// Returns the read error, 0 when the list was read to its end.
template <typename Seen>
int forEachLine(dos::TextReader& reader, Seen seen) {
  std::string scratch;
  std::string_view piece;
  while (dos::readTextPieceCut(reader, piece, scratch)) {
    if (seen(piece)) return 0;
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

// The key of a line's first word (firstWord's word), found and made in one
// pass: false when the line has no word or its word is longer than 13
// characters (then `tooLong` is set). The line may be read 16 bytes past
// its end (readTextPieceCut leaves them readable).
bool firstWordKey(std::string_view line, ShortWord& key, bool& tooLong) {
  std::size_t i = 0;
  while (i < line.size() && bbs::isWhiteSpace(line[i])) ++i;
  const std::size_t left = line.size() - i;
  if (left == 0) return false;
  const char* word = line.data() + i;
  const std::size_t n = dos::scan::wordLength16(word, left);
  if (n > kIndexedWordMax) {
    tooLong = true;
    return false;
  }
  if constexpr (std::endian::native != std::endian::little) {
    return makeShortWord(std::string_view(word, n), key);
  }
  // The sixteen bytes loaded whole and the word's kept: what makeShortWord
  // builds byte by byte.
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::memcpy(&lo, word, 8);
  std::memcpy(&hi, word + 8, 8);
  lo &= n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  hi &= n <= 8 ? 0 : (std::uint64_t{1} << (8 * (n - 8))) - 1;
  key = ShortWord{lo, hi | (static_cast<std::uint64_t>(n) << 56)};
  return true;
}

// Two multiplies, the high half folded down: every byte of the name
// reaches the low bits that pick the slot.
std::size_t hashOf(const ShortWord& key) {
  std::uint64_t h = ((key.lo * 0x9E3779B97F4A7C15ull) ^ key.hi) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

// A slot holds the hash's top byte and 1 + the place of a word in `words`
// (0: empty): four bytes a slot keep the table small, since the memory it
// takes is written for every area and the listings stream past it through
// the cache, and the byte spares a look at `words` for most other words.
constexpr std::uint32_t kPlaceBits = 24;
constexpr std::size_t kWordsMax = (std::size_t{1} << kPlaceBits) - 1;

std::uint32_t tagOf(std::size_t hash) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 56) << kPlaceBits;
}

// The slot that holds `key`, or the empty one where it belongs.
std::uint32_t& slotAt(DupListIndex& index, const ShortWord& key, std::size_t hash) {
  const std::size_t mask = index.slots.size() - 1;
  const std::uint32_t tag = tagOf(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    std::uint32_t& slot = index.slots[i];
    if (slot == 0) return slot;
    if ((slot & ~kWordsMax) == tag && index.words[(slot & kWordsMax) - 1] == key) return slot;
  }
}

// Words go in by batches: the slots of a batch are fetched into the cache
// together, not one miss after another.
constexpr std::size_t kBatch = 32;
struct WordBatch {
  ShortWord keys[kBatch];
  std::size_t size = 0;
};

void insertBatch(DupListIndex& index, WordBatch& batch) {
  while (2 * (index.words.size() + batch.size) > index.slots.size()) {
    index.slots.assign(2 * index.slots.size(), 0);
    for (std::size_t w = 0; w < index.words.size(); ++w) {
      const std::size_t hash = hashOf(index.words[w]);
      slotAt(index, index.words[w], hash) = tagOf(hash) | static_cast<std::uint32_t>(w + 1);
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
    std::uint32_t& slot = slotAt(index, batch.keys[i], hashes[i]);
    if (slot != 0) continue;
    if (index.words.size() == kWordsMax) {
      index.overflowed = true;  // the rest is looked up in the file
      continue;
    }
    index.words.push_back(batch.keys[i]);
    slot = tagOf(hashes[i]) | static_cast<std::uint32_t>(index.words.size());
  }
  batch.size = 0;
}

void loadIndex(DupListIndex& index, std::string_view baseName, const std::string& path) {
  // The last area's table is reused when it is of a common size: a new
  // one of that size would be fresh pages from the system for every area.
  std::vector<std::uint32_t> slots = std::move(index.slots);
  std::vector<ShortWord> words = std::move(index.words);
  const auto reportError = index.reportError;
  const std::size_t size =
      slots.size() >= 1024 && slots.size() <= kReusedSlotsMax ? slots.size() : 1024;
  index = DupListIndex{};
  index.reportError = reportError;
  slots.assign(size, 0);
  if (slots.capacity() > kReusedSlotsMax) slots.shrink_to_fit();
  words.clear();
  if (words.capacity() > kReusedSlotsMax / 2) words.shrink_to_fit();
  index.slots = std::move(slots);
  index.words = std::move(words);
  index.loaded = true;
  index.baseName = baseName;
  index.path = path;
  dos::TextReader reader;
  int err = dos::openText(path, dos::PathKind::Formed, reader);
  index.identity =
      err == 0 ? dos::identityOfOpen(reader.file) : dos::identityOf(path, dos::PathKind::Formed);
  index.settled = dos::identityIsSettled(index.identity);
  // Only a list that isn't there names no file; one that is there but can't
  // be opened, or whose path is too long to form, is as unreadable as one
  // whose read fails.
  if (err == ENOENT || err == ENOTDIR) return;  // nothing hatched yet
  if (err == 0) {
    try {
      err = fillDupListIndex(reader, index);
    } catch (const std::bad_alloc&) {
      // A list too large for memory: what was read goes, and every name is
      // looked up in the file itself, the slow way, but the run goes on.
      std::vector<ShortWord>().swap(index.words);
      std::vector<std::uint32_t>().swap(index.slots);
      index.inFile = true;
      err = 0;
    }
  }
  dos::closeText(reader);
  if (err != 0) {
    // A list that can't be read through may name any file: none of the
    // area's files is hatched now, so none is hatched twice.
    index.reportError(path, err);
    index.unreadable = true;
  }
}

IndexAnswer lookUp(DupListIndex& index, std::string_view fileName) {
  if (index.inFile) return IndexAnswer::InListOnly;
  if (fileName.size() > kIndexedWordMax) {
    return index.hasLongWords ? IndexAnswer::InListOnly : IndexAnswer::NotListed;
  }
  ShortWord key;
  if (!makeShortWord(fileName, key)) return IndexAnswer::NotListed;
  if (slotAt(index, key, hashOf(key)) != 0) return IndexAnswer::Listed;
  return index.overflowed ? IndexAnswer::InListOnly : IndexAnswer::NotListed;
}

// Looks `fileName` up in the list's file. A list that can no longer be read
// through is as unreadable as one that couldn't be read at first (reported
// once, and none of the area's files is hatched); one that is gone names no
// file.
bool scanForName(DupListIndex& index, std::string_view fileName) {
  dos::TextReader reader;
  int err = dos::openText(index.path, dos::PathKind::Formed, reader);
  bool found = false;
  if (err == 0) {
    found = listNames(reader, fileName);
    if (!found) err = reader.error;
  }
  dos::closeText(reader);
  if (err == ENOENT || err == ENOTDIR) return false;
  if (err != 0) {
    dos::reportSystemError(index.path, err);
    index.unreadable = true;
    return true;
  }
  return found;
}

}  // namespace

std::string dupListPath(const CurrentEntry& entry, std::string_view baseName) {
  return entry.dupDir + "\\" + std::string(baseName) + ".DUP";
}

std::optional<std::string> stopDupDirectory(std::string_view text) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const std::string_view line = text.substr(0, text.find('\n'));
  constexpr std::string_view kKeyword = "STOPDUP";
  if (line.size() < kKeyword.size()) return std::nullopt;
  for (std::size_t i = 0; i < kKeyword.size(); ++i) {
    if (upper(line[i]) != kKeyword[i]) return std::nullopt;
  }
  std::string value(bbs::firstWord(line.substr(kKeyword.size())));
  for (char& c : value) c = upper(c);
  if (!value.empty() && value.back() == '\\') value.pop_back();
  return value;
}

int findDupDirectoryIn(dos::TextReader& reader, std::string& dupDir, bool& found) {
  found = false;
  std::string line;
  while (dos::readTextLine(reader, line)) {
    if (std::optional<std::string> value = stopDupDirectory(line)) {
      dupDir = std::move(*value);
      found = true;
      return 0;
    }
  }
  return reader.error;
}

int findDupDirectory(std::string_view tickConfigPath, std::string& dupDir, bool& found) {
  found = false;
  dos::TextReader reader;
  if (int err = dos::openText(tickConfigPath, dos::PathKind::AsGiven, reader); err != 0) return err;
  const int err = findDupDirectoryIn(reader, dupDir, found);
  dos::closeText(reader);
  return err;
}

bool readDupDirectory(CurrentEntry& entry, std::string_view tickConfigPath) {
  bool found = false;
  if (int err = findDupDirectory(tickConfigPath, entry.dupDir, found); err != 0) {
    dos::reportSystemError(tickConfigPath, err);
    dos::exitProgram(1);
  }
  if (found) {
    dos::writeOut("Retrieved STOPDUP directory: " + entry.dupDir + "\n");
    return true;
  }
  dos::writeOut("STOPDUP directory not designated.  This is a required command for Qv-Brood.\n");
  return false;
}

int dupDirectoryError(const CurrentEntry& entry) {
  if (entry.dupDir.empty()) return 0;
  return dos::directoryError(entry.dupDir, dos::PathKind::Formed);
}

bool dupDirectoryMissing(int err) { return err == ENOENT || err == ENOTDIR; }

int fillDupListIndex(dos::TextReader& reader, DupListIndex& index) {
  if (index.slots.empty()) index.slots.assign(16, 0);  // a fresh index grows as it fills
  WordBatch batch;
  const int err = forEachLine(reader, [&](std::string_view line) {
    if (firstWordKey(line, batch.keys[batch.size], index.hasLongWords) && ++batch.size == kBatch) {
      insertBatch(index, batch);
    }
    return false;
  });
  insertBatch(index, batch);
  return err;
}

IndexAnswer lookUpDupListIndex(DupListIndex& index, std::string_view fileName) {
  return lookUp(index, fileName);
}

bool listNames(dos::TextReader& reader, std::string_view fileName) {
  bool found = false;
  forEachLine(reader,
              [&](std::string_view line) { return found = (bbs::firstWord(line) == fileName); });
  return found;
}

bool isAlreadyHatched(const CurrentEntry& entry, std::string_view baseName, DupListIndex& index) {
  if (!index.loaded || index.baseName != baseName) {
    loadIndex(index, baseName, dupListPath(entry, baseName));
  }
  if (index.unreadable) return true;
  switch (lookUp(index, entry.fileName)) {
    case IndexAnswer::Listed:
      return true;
    case IndexAnswer::NotListed:
      return false;
    case IndexAnswer::InListOnly:
      break;
  }
  return scanForName(index, entry.fileName);
}

void revalidateDupList(DupListIndex& index) {
  if (index.loaded &&
      (!index.settled || dos::identityOf(index.path, dos::PathKind::Formed) != index.identity)) {
    index.loaded = false;
  }
}

}  // namespace qvb::hatch
