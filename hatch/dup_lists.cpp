#include "hatch/dup_lists.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bbs/text_fields.h"

namespace qvb::hatch {
namespace {

// A name from a listing field of 12 characters compacts to at most 13.
constexpr std::size_t kIndexedWordMax = 13;

std::string dupListPath(const CurrentEntry& entry, std::string_view baseName) {
  return entry.dupDir + "\\" + std::string(baseName) + ".DUP";
}

// Calls `seen` with the first word of each line until it returns true.
// Returns the read error, 0 when the list was read to its end.
template <typename Seen>
int forEachFirstWord(dos::TextReader& reader, Seen seen) {
  std::string line;
  while (dos::readTextLine(reader, line)) {
    bbs::cutAtNewline(line);
    if (seen(bbs::firstWord(line))) return 0;
  }
  return reader.error;
}

bool makeShortWord(std::string_view word, ShortWord& key) {
  if (word.empty() || word.size() > kIndexedWordMax) return false;
  key = ShortWord{};
  std::memcpy(key.bytes.data(), word.data(), word.size());
  key.bytes[15] = static_cast<char>(word.size());
  return true;
}

std::uint64_t half(const ShortWord& key, std::size_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, key.bytes.data() + at, 8);
  return v;
}

bool sameWord(const ShortWord& x, const ShortWord& y) {
  return half(x, 0) == half(y, 0) && half(x, 8) == half(y, 8);
}

bool isEmpty(const ShortWord& key) { return key.bytes[15] == 0; }

std::size_t hashOf(const ShortWord& key) {
  std::uint64_t h = half(key, 0) * 0x9E3779B97F4A7C15ull + half(key, 8);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<std::size_t>(h ^ (h >> 33));
}

// The slot that holds `key`, or the empty one where it belongs.
ShortWord& slotFor(std::vector<ShortWord>& slots, const ShortWord& key) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
    if (isEmpty(slots[i]) || sameWord(slots[i], key)) return slots[i];
  }
}

void insertWord(DupListIndex& index, const ShortWord& key) {
  if (2 * (index.count + 1) > index.slots.size()) {
    std::vector<ShortWord> old(2 * index.slots.size());
    old.swap(index.slots);
    for (const ShortWord& w : old) {
      if (!isEmpty(w)) slotFor(index.slots, w) = w;
    }
  }
  ShortWord& slot = slotFor(index.slots, key);
  if (isEmpty(slot)) {
    slot = key;
    ++index.count;
  }
}

void loadIndex(DupListIndex& index, std::string_view baseName, const std::string& path) {
  index = DupListIndex{};
  index.loaded = true;
  index.baseName = baseName;
  index.path = path;
  dos::TextReader reader;
  int err = dos::openText(path, dos::PathKind::Formed, reader);
  index.identity =
      err == 0 ? dos::identityOfOpen(reader.file) : dos::identityOf(path, dos::PathKind::Formed);
  index.settled = dos::identityIsSettled(index.identity);
  // Small, so that it stays in the processor's cache; it grows as needed.
  index.slots.resize(1024);
  // Only a list that isn't there names no file; one that is there but can't
  // be opened is as unreadable as one whose read fails.
  if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG) return;  // nothing hatched yet
  if (err == 0) {
    ShortWord key;
    err = forEachFirstWord(reader, [&](std::string_view word) {
      if (word.size() > kIndexedWordMax) {
        index.hasLongWords = true;
      } else if (makeShortWord(word, key)) {
        insertWord(index, key);
      }
      return false;
    });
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
  return sameWord(slotFor(index.slots, key), key);
}

void revalidateDupList(DupListIndex& index) {
  if (index.loaded &&
      (!index.settled || dos::identityOf(index.path, dos::PathKind::Formed) != index.identity)) {
    index.loaded = false;
  }
}

}  // namespace qvb::hatch
