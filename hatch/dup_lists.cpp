#include "hatch/dup_lists.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bbs/text_fields.h"
#include "platform/byte_scan.h"
#include "platform/text_lines.h"

namespace qvb::hatch {
namespace {

// What is kept of a list's end, to tell that an append left it in place.
constexpr std::size_t kLastBlock = 4096;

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

// The blank and the bytes 9 to 13, in line: every line of a list starts
// with a look at its first byte.
bool isWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The key of a line's first word (firstWord's word), found and made in one
// pass: false when the line has no word or its word is longer than 13
// characters. The line may be read 16 bytes past its end (readTextPieceCut
// leaves them readable).
[[gnu::always_inline]] inline bool firstWordKey(std::string_view line, ShortName& key) {
  std::size_t i = 0;
  while (i < line.size() && isWhite(line[i])) ++i;
  const std::size_t left = line.size() - i;
  if (left == 0) return false;
  const char* word = line.data() + i;
  const std::size_t n = dos::scan::wordLength16(word, left);
  if (n > kShortNameMax) return false;
  if constexpr (std::endian::native != std::endian::little) {
    return makeShortName(std::string_view(word, n), key);
  }
  // The sixteen bytes loaded whole and the word's kept: what makeShortName
  // builds byte by byte.
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::memcpy(&lo, word, 8);
  std::memcpy(&hi, word + 8, 8);
  lo &= n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  hi &= n <= 8 ? 0 : (std::uint64_t{1} << (8 * (n - 8))) - 1;
  key = ShortName{lo, hi | (static_cast<std::uint64_t>(n) << 56)};
  return true;
}

// True when one of the eight bytes is 32 or less: a blank, a control byte
// or the end of a word before them.
bool hasByteAtMost32(std::uint64_t eight) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  return ((eight - kOnes * 33) & ~eight & (kOnes * 0x80)) != 0;
}

void markHatched(DupListIndex& index, const ShortName& word) {
  const std::size_t place = index.names.find(word);
  if (place != ShortNameSet::kNotThere) index.hatched[place] = 1;
}

// Reads the list on from where `reader` stands to its end, marking the
// names that are first words. The last piece is marked only once it is
// whole: an append could still turn its word into another.
// Returns the read error, 0 when the list was read to its end.
int readOn(DupListIndex& index, dos::TextReader& reader) {
  std::string scratch;
  std::string_view nextPiece;
  ShortName pending;
  bool hasPending = false;
  std::int64_t lastStart = dos::textOffset(reader);
  index.hasOpenWord = false;
  // Kept apart while the list is read: every line looks at it.
  const ShortNameSet::Prefixes prefixes = index.names.prefixes();
  const auto take = [&](std::string_view piece) {
    if (hasPending) markHatched(index, pending);
    // Most lines of a long list name no file of the listing: eight bytes
    // of a word that runs on past them often say so at once (compared as
    // the names pack them, little-endian).
    if (std::endian::native == std::endian::little && piece.size() >= 8) {
      std::uint64_t first = 0;
      std::memcpy(&first, piece.data(), 8);
      if (!hasByteAtMost32(first) && !prefixes.mayBeginWith(first)) {
        hasPending = false;
        return;
      }
    }
    hasPending = firstWordKey(piece, pending);
  };
  dos::startReadAhead(reader);  // a long list
  for (;;) {
    // Lines in place first, many at once; then the next piece, whatever
    // it is.
    dos::forPlainLines(reader, take);
    const std::int64_t start = dos::textOffset(reader);
    if (!dos::readTextPieceCut(reader, nextPiece, scratch)) break;
    take(nextPiece);
    lastStart = start;
  }
  dos::stopReadAhead(reader);
  if (reader.error != 0) {
    // A list that can't be read through may name any file: none of the
    // area's files is hatched now, so none is hatched twice.
    index.unreadable = true;
    index.snapshot = dos::snapshotAfterRead(dos::identityOfOpen(reader.file));
    return reader.error;
  }
  const bool open = reader.pieceOpen && !reader.endedByCtrlZ;
  if (hasPending && open) {
    index.hasOpenWord = true;
    index.openWord = pending;
  } else if (hasPending) {
    markHatched(index, pending);
  }
  // Past a Ctrl-Z nothing is ever read: only a full read tells a change.
  index.appendable = !reader.endedByCtrlZ;
  index.fileEnd = dos::textOffset(reader);
  index.readEnd = open ? lastStart : index.fileEnd;
  const std::int64_t blockStart = index.fileEnd > static_cast<std::int64_t>(kLastBlock)
                                      ? index.fileEnd - static_cast<std::int64_t>(kLastBlock)
                                      : 0;
  index.lastBlock.resize(static_cast<std::size_t>(index.fileEnd - blockStart));
  int err = 0;
  if (!dos::seekBinary(reader.file, blockStart) ||
      dos::readFull(reader.file, index.lastBlock.data(), index.lastBlock.size(), err) !=
          static_cast<long>(index.lastBlock.size())) {
    index.appendable = false;
  }
  index.snapshot = dos::snapshotAfterRead(dos::identityOfOpen(reader.file), index.fileEnd);
  return 0;
}

void readWhole(DupListIndex& index) {
  index.hatched.assign(index.names.size(), 0);
  index.loaded = true;
  index.unreadable = index.hasOpenWord = index.appendable = false;
  dos::TextReader reader;
  const int err = dos::openText(index.path, dos::PathKind::Formed, reader);
  if (err == 0) {
    if (int readErr = readOn(index, reader); readErr != 0) index.reportError(index.path, readErr);
  } else {
    index.snapshot = dos::snapshotAfterRead(dos::identityOf(index.path, dos::PathKind::Formed));
    // Only a list that isn't there names no file; one that is there but
    // can't be opened, or whose path is too long to form, is as unreadable
    // as one whose read fails.
    if (err != ENOENT && err != ENOTDIR) {
      index.reportError(index.path, err);
      index.unreadable = true;
    }
  }
  dos::closeText(reader);
}

// Reads what was appended to the list since the last read. False when the
// list's end is not as it was (then it is no append) or can't be read.
bool readAppended(DupListIndex& index) {
  dos::TextReader reader;
  if (dos::openText(index.path, dos::PathKind::Formed, reader) != 0) return false;
  std::string block(index.lastBlock.size(), '\0');
  int err = 0;
  const bool inPlace =
      dos::seekBinary(reader.file, index.fileEnd - static_cast<std::int64_t>(block.size())) &&
      dos::readFull(reader.file, block.data(), block.size(), err) ==
          static_cast<long>(block.size()) &&
      block == index.lastBlock && dos::seekText(reader, index.readEnd);
  if (inPlace) {
    if (int readErr = readOn(index, reader); readErr != 0) index.reportError(index.path, readErr);
  }
  dos::closeText(reader);
  return inPlace;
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
    err = forEachLine(
        reader, [&](std::string_view line) { return found = (bbs::firstWord(line) == fileName); });
  }
  dos::closeText(reader);
  if (err == ENOENT || err == ENOTDIR) return false;
  if (err != 0) {
    index.reportError(index.path, err);
    index.unreadable = true;
    return true;
  }
  return found;
}

}  // namespace

std::string dupListPath(const CurrentEntry& entry, std::string_view baseName) {
  return entry.dupDir + "\\" + std::string(baseName) + ".DUP";
}

int fillDupListIndex(dos::TextReader& reader, DupListIndex& index) {
  index.hatched.assign(index.names.size(), 0);
  index.loaded = true;
  index.unreadable = index.hasOpenWord = index.appendable = false;
  return readOn(index, reader);
}

IndexAnswer lookUpDupListIndex(const DupListIndex& index, std::string_view fileName) {
  if (fileName.size() > kShortNameMax) return IndexAnswer::InListOnly;
  ShortName key;
  if (!makeShortName(fileName, key)) return IndexAnswer::NotListed;
  const std::size_t place = index.names.find(key);
  if (place == ShortNameSet::kNotThere) return IndexAnswer::InListOnly;
  const bool listed = index.hatched[place] != 0 || (index.hasOpenWord && index.openWord == key);
  return listed ? IndexAnswer::Listed : IndexAnswer::NotListed;
}

bool listNames(dos::TextReader& reader, std::string_view fileName) {
  bool found = false;
  forEachLine(reader,
              [&](std::string_view line) { return found = (bbs::firstWord(line) == fileName); });
  return found;
}

void startArea(DupListIndex& index, const CurrentEntry& entry, std::string_view baseName,
               std::size_t count) {
  index.baseName = baseName;
  index.path = dupListPath(entry, baseName);
  index.names.clear();
  index.names.reserve(count);
  index.hatched.clear();
  index.loaded = false;
}

std::size_t expectName(DupListIndex& index, std::string_view fileName) {
  ShortName key;
  if (!makeShortName(fileName, key)) return kNoPlace;
  const std::size_t place = index.names.insert(key);
  if (place == index.hatched.size()) {
    index.hatched.push_back(0);
    index.loaded = false;  // read for this name too
  }
  return place;
}

void nameAt(const DupListIndex& index, std::size_t place, std::string& name) {
  nameOf(index.names.at(place), name);
}

bool isHatchedAt(DupListIndex& index, std::size_t place) {
  if (!index.loaded) readWhole(index);
  if (index.unreadable) return true;
  return index.hatched[place] != 0 ||
         (index.hasOpenWord && index.openWord == index.names.at(place));
}

bool isAlreadyHatched(const CurrentEntry& entry, std::string_view baseName, DupListIndex& index) {
  if (index.baseName != baseName || index.path.empty()) startArea(index, entry, baseName);
  if (!index.loaded) readWhole(index);
  if (index.unreadable) return true;
  std::string_view name = entry.fileName;
  // A name longer than a listing gives: only the list itself can tell,
  // and no line of it is kept for such a name.
  if (name.size() > kShortNameMax) return scanForName(index, name);
  ShortName key;
  if (!makeShortName(name, key)) return false;
  std::size_t place = index.names.find(key);
  if (place == ShortNameSet::kNotThere) {
    // A name the listing didn't tell (HATCH changed the listing): the list
    // is searched for it once, and what is appended later marks it.
    place = index.names.insert(key);
    const bool listed = scanForName(index, name);
    if (place == ShortNameSet::kNotThere) return listed;
    index.hatched.push_back(listed ? 1 : 0);
    if (index.unreadable) return true;
  }
  return index.hatched[place] != 0 || (index.hasOpenWord && index.openWord == key);
}

void revalidateDupList(DupListIndex& index) {
  if (!index.loaded) return;
  const dos::FileIdentity now = dos::identityOf(index.path, dos::PathKind::Formed);
  if (dos::unchangedSince(index.snapshot, now)) return;
  const dos::FileIdentity& then = index.snapshot.identity;
  const bool grown = !index.unreadable && index.appendable && now.valid && then.valid &&
                     now.device == then.device && now.inode == then.inode &&
                     now.size > index.fileEnd;
  if (grown && readAppended(index)) return;
  index.loaded = false;  // read anew at the next lookup
}

}  // namespace qvb::hatch
