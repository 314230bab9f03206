#include "hatch/dup_lists.h"

#include <cerrno>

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

void loadIndex(DupListIndex& index, const std::string& path) {
  index = DupListIndex{};
  index.loaded = true;
  index.path = path;
  index.identity = dos::identityOf(path, dos::PathKind::Formed);
  dos::TextReader reader;
  int err = dos::openText(path, dos::PathKind::Formed, reader);
  // Only a list that isn't there names no file; one that is there but can't
  // be opened is as unreadable as one whose read fails.
  if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG) return;  // nothing hatched yet
  if (err == 0) {
    err = forEachFirstWord(reader, [&](std::string_view word) {
      if (word.size() > kIndexedWordMax) {
        index.hasLongWords = true;
      } else if (!word.empty()) {
        index.words.emplace(word);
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
  const std::string path = dupListPath(entry, baseName);
  if (!index.loaded || index.path != path) loadIndex(index, path);
  if (index.unreadable) return true;
  if (entry.fileName.size() > kIndexedWordMax) {
    return index.hasLongWords && scanForLongName(path, entry.fileName);
  }
  return index.words.count(entry.fileName) != 0;
}

void revalidateDupList(DupListIndex& index) {
  if (index.loaded && dos::identityOf(index.path, dos::PathKind::Formed) != index.identity) {
    index.loaded = false;
  }
}

}  // namespace qvb::hatch
