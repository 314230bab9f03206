#include "hatch/dup_lists.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bbs/text_fields.h"
#include "hatch/list_scan.h"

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

// Reads the list on from where `reader` stands to its end, marking the
// names that are first words. The last piece is marked only once it is
// whole: an append could still turn its word into another. A long list is
// read in parts side by side. Returns the read error, 0 when the list was
// read to its end.
int readOn(DupListIndex& index, dos::TextReader& reader) {
  index.hasOpenWord = false;
  LinesRead read;
  if (!scanLinesInParts(index.names, reader, index.hatched.data(), read)) {
    read = scanLines(index.names, reader, index.hatched.data());
  }
  if (read.error != 0) {
    // A list that can't be read through may name any file: none of the
    // area's files is hatched now, so none is hatched twice.
    index.unreadable = true;
    index.snapshot = dos::snapshotAfterRead(dos::identityOfOpen(reader.file));
    return read.error;
  }
  index.hasOpenWord = read.hasOpenWord;
  index.openWord = read.openWord;
  index.fileEnd = read.end;
  index.readEnd = read.open ? read.lastStart : index.fileEnd;
  if (read.endedByCtrlZ) {
    // Nothing past a Ctrl-Z is ever read: only a read anew tells a change,
    // and the file's identity alone says whether there is one.
    index.appendable = false;
    index.snapshot = dos::snapshotAfterRead(dos::identityOfOpen(reader.file));
    return 0;
  }
  const std::int64_t blockStart = index.fileEnd > static_cast<std::int64_t>(kLastBlock)
                                      ? index.fileEnd - static_cast<std::int64_t>(kLastBlock)
                                      : 0;
  index.lastBlock.resize(static_cast<std::size_t>(index.fileEnd - blockStart));
  int err = 0;
  index.appendable = dos::seekBinary(reader.file, blockStart) &&
                     dos::readFull(reader.file, index.lastBlock.data(), index.lastBlock.size(),
                                   err) == static_cast<long>(index.lastBlock.size());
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
