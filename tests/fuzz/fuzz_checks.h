// What each fuzz target does with one input. The libFuzzer targets and the
// normal suite's replay of the corpora and crashers share these, so a
// finding once fixed stays fixed under the sanitizer build too.
//
// The readers of the BBS's and the Tick system's files read from memory
// (memory_file.h), in reads the input steers; only the DOS paths are tried
// on a real tree, since they test the host. Each check compares what a
// reader gives with a plain reading of the rules.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/area_definitions.h"
#include "bbs/area_listing.h"
#include "bbs/file_name_check.h"
#include "bbs/status_file.h"
#include "bbs/text_fields.h"
#include "common/ascii.h"
#include "hatch/dup_directory.h"
#include "hatch/dup_lists.h"
#include "platform/byte_scan.h"
#include "platform/dos.h"
#include "tests/fuzz/memory_file.h"

namespace qvbfuzz {

inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// A scratch directory for the files a check writes, removed at exit.
inline const std::string& scratchDir() {
  // Kept past the exit handlers, the last of which removes it.
  static const std::string& dir = *new std::string([] {
    // Under $TMPDIR when it is short enough for the formed paths' 127.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp != nullptr && *tmp != '\0' && std::strlen(tmp) < 48 ? tmp : "/tmp");
    pattern += "/qvb-fuzz-XXXXXX";
    require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratchDir(), ec);
    });
    return pattern;
  }());
  return dir;
}

inline std::string scratchPath(std::string_view relative) {
  return scratchDir() + "/" + std::string(relative);
}

inline void writeFile(const std::string& path, std::string_view bytes) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(f.good(), "writing a scratch file");
}

// Runs a check with the current directory set to `dir`.
struct InDirectory {
  int saved = ::open(".", O_RDONLY | O_DIRECTORY);
  explicit InDirectory(const std::string& dir) {
    std::filesystem::create_directories(dir);
    require(::chdir(dir.c_str()) == 0, "chdir");
  }
  ~InDirectory() {
    if (::fchdir(saved) != 0) std::abort();
    ::close(saved);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
};

inline int lengthOf(std::string_view field) {
  if (field.empty()) return 0;
  int length = static_cast<unsigned char>(field[0]);
  return length >= 128 ? 0 : length;
}

// A BBS text field's plain text: never longer than its length byte allows
// or than the bytes that follow it, and ending before any NUL.
inline void plainText(std::string_view field, std::string& plain) {
  qvb::bbs::stripColourCodes(field, plain);
  std::size_t room = field.empty() ? 0 : field.size() - 1;
  require(plain.size() <= static_cast<std::size_t>(lengthOf(field)) && plain.size() <= room,
          "a plain text is no longer than its field's length byte and room");
  require(plain.find('\0') == std::string::npos, "a plain text holds no NUL");
}

inline std::string plainText(std::string_view field) {
  std::string plain;
  plainText(field, plain);
  return plain;
}

// What the walk makes of a listing name: its compact form, and whether it
// may be joined to an area directory. A name that passes never adds a path
// component to the directory it is joined to (looked up on the host only
// where `onHost` asks for it).
inline void checkFileName(std::string_view plain, bool onHost = true) {
  const std::string compact = qvb::bbs::compactFileName(plain);
  require(compact.find('.') != std::string::npos, "a compact name has a dot");
  require(compact.back() != ' ', "a compact name has no trailing blank");
  require(compact.substr(0, compact.find('.')).find(' ') == std::string::npos,
          "a compact name has no blank before its dot");
  const std::string shown = qvb::bbs::printableName(compact);
  require(shown.size() == compact.size(), "a shown name keeps its length");
  for (char c : shown) {
    auto byte = static_cast<unsigned char>(c);
    require(byte >= 32 && byte != 127, "a shown name holds no control byte");
  }
  if (!onHost || !qvb::bbs::isValidFileName(compact)) return;
  std::string host;
  if (dos::resolvePath("C:\\AREA\\" + compact, dos::PathKind::AsGiven, host) != 0) return;
  const std::string area = scratchPath("drive/AREA/");
  require(
      host.compare(0, area.size(), area) == 0 && host.find('/', area.size()) == std::string::npos,
      "a valid file name stays in its directory");
}

inline void mapDriveC() { ::setenv("QVB_DRIVE_C", scratchPath("drive").c_str(), 1); }

// The walk's one-pass conversion of a listing name: its compact form.
inline void checkPlainFileName(std::string_view field) {
  std::string name = "left over";
  qvb::bbs::plainFileName(field, name);
  require(name == qvb::bbs::compactFileName(qvb::bbs::stripColourCodes(field)),
          "a listing name converts as its plain text compacted");
}

// The byte scans' fast forms give what their plain forms give, at the
// text's start and one byte on, over the whole text and over a part of it
// as long as its first byte says.
inline void checkByteScans(std::string_view bytes) {
  using namespace dos::scan;
  for (std::size_t at = 0; at < 2 && at < bytes.size(); ++at) {
    const char* p = bytes.data() + at;
    const std::size_t left = bytes.size() - at;
    for (std::size_t room : {left, std::min<std::size_t>(left, bytes[0] & 31)}) {
      require(textRun(p, room) == textRunPlain(p, room), "the text run scan");
      if (left < 16) continue;
      require(wordLength16(p, room) == wordLength16Plain(p, room), "the word length scan");
    }
    if (left >= 16) require(nameBytes16(p) == nameBytes16Plain(p), "the name byte scan");
  }
}

// --- the targets ------------------------------------------------------------

// A BBS text field, read as a listing name and as any other text; the byte
// scans over the same bytes.
inline void checkTextFields(std::string_view bytes) {
  mapDriveC();
  const std::string plain = plainText(bytes);
  checkFileName(plain);
  checkFileName(bytes);  // a name as it might stand after any conversion
  checkPlainFileName(bytes);
  std::string line(bytes);
  qvb::bbs::cutAtNewline(line);
  require(line.find('\n') == std::string::npos && bytes.substr(0, line.size()) == line,
          "a cut line is the text before its first line feed");
  std::string_view word = qvb::bbs::firstWord(bytes);
  for (char c : word) require(!qvb::bbs::isWhiteSpace(c), "a first word holds no white space");
  checkByteScans(bytes);
}

// STATUS.DAT: a record that holds its data path's length byte and characters
// gives the data directory; any other gives none, and a failed read its error.
inline void checkStatusRecord(std::string_view input) {
  using namespace qvb::bbs;
  const FuzzInput in = splitInput(input);
  const std::string_view record = in.bytes.substr(0, kStatusRecordSize);
  const std::optional<std::string> parsed = parseStatusRecord(record);
  const bool whole = !record.empty() && record.size() >= 1 + std::size_t(lengthOf(record));
  require(parsed.has_value() == whole, "a status record is valid when its data path is whole");
  if (whole) require(*parsed == plainText(record), "the data directory is the plain data path");

  MemoryFile file(in);
  dos::BinaryFile none;
  std::string dataDir = "left over";
  int err = 0;
  const StatusRead read = readStatusRecord(none, file.source(), dataDir, err);
  const StatusRead expected =
      file.failed ? StatusRead::Unreadable : (whole ? StatusRead::Ok : StatusRead::NotValid);
  require(read == expected, "the reader tells a valid record, a short one and a failed read");
  require(err == (file.failed ? EIO : 0), "a failed read is the reader's error");
  require(read != StatusRead::Ok || dataDir == *parsed,
          "the reader gives what the record's bytes give");
}

// A listing of any length: the header when there is a whole one, then as
// many whole records as the count asks for and the reads give, each the
// bytes at its place, each through the walk's conversions.
inline void checkAreaListing(std::string_view input) {
  using namespace qvb::bbs;
  const FuzzInput in = splitInput(input);
  MemoryFile file(in);
  AreaListing listing;
  int count = 0;
  const bool opened =
      openAreaListingFrom(file.source(), listing, count, in.blockOr(kListingRecordsPerBlock, 1));
  require(opened == (file.readable().size() >= kDirRecordSize),
          "a listing opens when it has a header");
  if (opened) {
    DirRecord header;
    std::memcpy(header.bytes.data(), in.bytes.data(), kDirRecordSize);
    require(count == fileCount(header), "the count is the header's");
  }
  for (int r = 1; opened && r <= count; ++r) {
    const DirRecord* record = nextListingEntry(listing);
    require((record != nullptr) ==
                (static_cast<std::size_t>(r + 1) * kDirRecordSize <= file.readable().size()),
            "an entry is read when the listing holds it whole");
    if (record == nullptr) break;
    require(std::memcmp(record->bytes.data(),
                        in.bytes.data() + static_cast<std::size_t>(r) * kDirRecordSize,
                        kDirRecordSize) == 0,
            "an entry is the bytes at its place");
    require(isEntryFlagged(*record) == ((statusFlags(*record) & 7) != 0),
            "bits 0 to 2 flag an entry");
    checkFileName(plainText(entryName(*record)), false);
    checkPlainFileName(entryName(*record));
    plainText(entryDescription(*record));
  }
  require(listing.records.error == (file.failed ? EIO : 0), "a failed read is the listing's error");
  closeAreaListing(listing);
}

// UPLOADS.DAT of any length: the first whole record of each listing name
// gives the area's directories; a partial record at the end is not read,
// nor anything past a failed read, whose error is given.
inline void checkUploads(std::string_view input) {
  using namespace qvb::bbs;
  const FuzzInput in = splitInput(input);
  MemoryFile file(in);
  // Kept from input to input, as the walk keeps its index: emptied first,
  // as a new UPLOADS.DAT is.
  static AreaIndex index;
  index.areas.clear();
  dos::BinaryFile none;
  const int err = fillAreaIndex(none, file.source(), index, in.blockOr(kAreaRecordsPerBlock, 1));
  require(err == (file.failed ? EIO : 0), "a failed read is the reader's error");
  const std::string_view bytes = file.readable();
  // Each listing name's first record, in the file's order; the strings are
  // kept for the next input.
  struct Area {
    std::string name;
    AreaDirectories dirs;
  };
  static std::vector<Area> expected;
  static Area next;
  std::size_t areas = 0;
  for (std::size_t at = 0; at + kAreaRecordSize <= bytes.size(); at += kAreaRecordSize) {
    const std::string_view record = bytes.substr(at, kAreaRecordSize);
    plainText(record.substr(41), next.name);
    plainText(record.substr(54), next.dirs.filesDirA);
    plainText(record.substr(95), next.dirs.filesDirB);
    bool seen = false;
    for (std::size_t a = 0; a < areas; ++a) seen = seen || expected[a].name == next.name;
    if (seen) continue;
    if (areas == expected.size()) expected.emplace_back();
    std::swap(expected[areas++], next);
  }
  require(index.areas.size() == areas, "one area for each listing name");
  for (std::size_t a = 0; a < areas; ++a) {
    auto it = index.areas.find(expected[a].name);
    require(it != index.areas.end() && it->second.filesDirA == expected[a].dirs.filesDirA &&
                it->second.filesDirB == expected[a].dirs.filesDirB,
            "an area's directories are those of its first record");
  }
  // The walk's flat index over the same bytes: the same answers.
  if (file.failed) return;
  static AreaIndex flat;
  fillFlatIndex(bytes, flat);
  static AreaDirectories found;
  for (std::size_t a = 0; a < areas; ++a) {
    require(findAreaDirectoriesIn(bytes, flat, expected[a].name, found) &&
                found.filesDirA == expected[a].dirs.filesDirA &&
                found.filesDirB == expected[a].dirs.filesDirB,
            "the flat index finds an area's first record");
  }
  for (std::string_view other : {"FILES1", "", "NO SUCH AREA"}) {
    bool named = false;
    for (std::size_t a = 0; a < areas; ++a) named = named || expected[a].name == other;
    require(findAreaDirectoriesIn(bytes, flat, other, found) == named,
            "a name without a record has no area");
  }
}

// The pieces DOS text mode gives: carriage returns dropped, Ctrl-Z ending
// the file, at most 127 characters a read up to and including a line feed,
// and each piece's text ending at its first NUL. `cut`: the bytes end where
// a read failed, and a last piece not done by then (no line feed, fewer
// than 127 characters) is never given.
//
// The pieces are views into `text`, the bytes as text mode passes them on;
// both are kept from one input to the next, so that a check allocates
// nothing for them once it has seen an input as long.
struct PlainPieces {
  std::string text;
  std::vector<std::string_view> list;
};

inline const std::vector<std::string_view>& expectedPieces(std::string_view bytes, PlainPieces& out,
                                                           bool cut = false) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  out.text.clear();
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t cr = std::min(bytes.find('\r', at), bytes.size());
    out.text.append(bytes.substr(at, cr - at));
    at = cr + 1;
  }
  out.list.clear();
  const std::string_view text = out.text;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lineEnd = std::min(text.find('\n', at), text.size() - 1) + 1;
    const std::size_t end = std::min(lineEnd, at + dos::kTextReadMax);
    const std::string_view piece = text.substr(at, end - at);
    const bool done = piece.back() == '\n' || piece.size() == dos::kTextReadMax;
    if (cut && !done) break;
    out.list.push_back(piece.substr(0, piece.find('\0')));
    at = end;
  }
  return out.list;
}

// The text reader's block for an input: 64 KiB, or 16 to 240 bytes.
inline std::size_t textBlock(const FuzzInput& in) { return in.blockOr(dos::kTextBlockSize, 16); }

// What the reader gave of a memory file: all its pieces, or those before a
// failed read (kept in `before`).
inline const std::vector<std::string_view>& piecesRead(const MemoryFile& file,
                                                       const std::vector<std::string_view>& all,
                                                       PlainPieces& before) {
  return file.failed ? expectedPieces(file.readable(), before, true) : all;
}

// STOPDUP by the rule: the first seven characters in upper case, the first
// word after them, upper case, less one trailing backslash.
inline std::optional<std::string> plainStopDup(std::string_view text) {
  if (text.size() < 7) return std::nullopt;
  for (std::size_t i = 0; i < 7; ++i) {
    if (qvb::upperAscii(text[i]) != "STOPDUP"[i]) return std::nullopt;
  }
  const std::string_view rest = text.substr(7);
  std::string dir(qvb::bbs::firstWord(rest.substr(0, rest.find('\n'))));
  for (char& c : dir) c = qvb::upperAscii(c);
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

// A text file read piece by piece, and as the Tick configuration.
inline void checkTextReader(std::string_view input) {
  const FuzzInput in = splitInput(input);
  const std::size_t block = textBlock(in);
  static PlainPieces plain, beforeFailure;
  const std::vector<std::string_view>& all = expectedPieces(in.bytes, plain);

  // The reader, block by block as the reads come: each piece read whole or
  // cut at its line feed and seen in place where it can be, the two ways
  // taking turns in runs, so that each follows the other at every shape.
  // The pieces read before a failed read are the first of those of all the
  // bytes, so each is held to its place there as it comes.
  MemoryFile pieces(in);
  dos::TextReader reader;
  dos::openTextFrom(pieces.source(), reader, block);
  std::size_t count = 0;
  static std::string line;  // its room kept, as a reader's caller keeps it
  std::string_view cut;
  for (;; ++count) {
    const bool inPlace = ((0xCB8Du >> (count % 16)) & 1) != 0;
    if (inPlace ? !dos::readTextPieceCut(reader, cut, line) : !dos::readTextLine(reader, line)) {
      break;
    }
    require(count < all.size(), "text mode gives no more pieces than the rules");
    std::string_view expected = all[count];
    if (inPlace) expected = expected.substr(0, expected.find('\n'));
    require((inPlace ? cut : std::string_view(line)) == expected,
            "text mode gives the pieces of the rules, whole or cut");
  }
  dos::closeText(reader);
  require(reader.error == (pieces.failed ? EIO : 0), "a failed read is the reader's error");
  require(count == (pieces.failed ? piecesRead(pieces, all, beforeFailure).size() : all.size()),
          "text mode gives every piece the reads hold whole");

  // STOPDUP: the first piece read that starts with it in any case. Read as
  // the configuration only when that says more than the pieces above: a
  // STOPDUP line is there, or a read fails.
  bool anyStopDup = false;
  for (std::string_view p : all) {
    const std::optional<std::string> dir = plainStopDup(p);
    require(qvb::hatch::stopDupDirectory(p) == dir, "a STOPDUP line's directory");
    anyStopDup = anyStopDup || dir.has_value();
  }
  if (!anyStopDup && in.plan.find('\xff') == std::string_view::npos) return;
  MemoryFile config(in);
  dos::openTextFrom(config.source(), reader, block);
  std::string dupDir = "left over";
  bool found = false;
  const int err = qvb::hatch::findDupDirectoryIn(reader, dupDir, found);
  dos::closeText(reader);
  std::optional<std::string> expectedDir;
  for (std::string_view p : piecesRead(config, all, beforeFailure)) {
    if ((expectedDir = plainStopDup(p))) break;
  }
  require(found == expectedDir.has_value() && (!found || dupDir == *expectedDir),
          "the first STOPDUP line gives the directory");
  require(err == (config.failed ? EIO : 0), "a failed read before a STOPDUP line is its error");
}

// A duplicate list: a name is hatched when it is the first word of a piece,
// whatever its length.
inline void checkDupList(std::string_view input) {
  const FuzzInput in = splitInput(input);
  const std::size_t block = textBlock(in);
  static PlainPieces plain;
  static std::vector<std::string_view> words;  // kept, as the pieces are
  words.clear();
  for (std::string_view p : expectedPieces(in.bytes, plain)) {
    words.push_back(qvb::bbs::firstWord(p.substr(0, p.find('\n'))));
  }
  MemoryFile list(in);
  dos::TextReader reader;
  dos::openTextFrom(list.source(), reader, block);
  static std::vector<std::string_view> candidates;
  candidates.clear();
  for (std::size_t i = 0; i < words.size() && i < 4; ++i) {
    candidates.push_back(words[i]);
    candidates.push_back(words[i].substr(0, words[i].size() / 2 + 1));
  }
  candidates.push_back("AAAAAAAAAAAAAAAAAAAA");  // longer than any listing name
  candidates.push_back("NOT-THERE.ZIP");
  // The index is read for the names it is told, as for an area's listing;
  // one it isn't told only the list can answer for. Like the walk's, one
  // index serves every list, emptied of the last one's names, and reading
  // the list sets all that it answers from.
  static qvb::hatch::DupListIndex index;
  index.names.clear();
  index.hatched.clear();
  for (std::string_view name : candidates) {
    if (name != "NOT-THERE.ZIP") qvb::hatch::expectName(index, name);
  }
  const int err = qvb::hatch::fillDupListIndex(reader, index);
  dos::closeText(reader);
  require(err == (list.failed ? EIO : 0), "a failed read is the list's error");
  if (err != 0) return;
  // A name the index can't answer for (too long for it, or not told) is
  // looked for in the list itself, read again. Once an input is enough,
  // and keeps the fuzzer fast: a long name where the list has a word that
  // long (a word of the list first), else, in every other input, the name
  // the index wasn't told.
  bool hasLongWord = false;
  for (std::string_view w : words)
    hasLongWord = hasLongWord || w.size() > qvb::hatch::kShortNameMax;
  std::string_view scanFor;
  if (hasLongWord) {
    scanFor = *std::find_if(candidates.begin(), candidates.end(), [](std::string_view c) {
      return c.size() > qvb::hatch::kShortNameMax;
    });
  } else if (in.bytes.size() % 2 == 0) {
    scanFor = "NOT-THERE.ZIP";
  }
  for (std::string_view name : candidates) {
    if (name.empty()) continue;
    bool listed = false;
    for (std::string_view w : words) listed = listed || w == name;
    bool answer = listed;
    switch (qvb::hatch::lookUpDupListIndex(index, name)) {
      case qvb::hatch::IndexAnswer::Listed:
        answer = true;
        break;
      case qvb::hatch::IndexAnswer::NotListed:
        answer = false;
        break;
      case qvb::hatch::IndexAnswer::InListOnly: {
        if (name != scanFor) break;
        scanFor = {};
        MemoryFile again(in);
        dos::openTextFrom(again.source(), reader, block);
        answer = qvb::hatch::listNames(reader, name);
        dos::closeText(reader);
        break;
      }
    }
    require(answer == listed, "a name is hatched when it is a first word of the list");
  }
}

// A DOS path of any bytes (as a C string) against a small tree: it resolves
// the same with and without the directory cache, a formed path over 127
// characters never exists, and one without ".." stays below its base.
inline void checkDosPath(std::string_view bytes) {
  static const bool made = [] {
    for (const char* d :
         {"drive/Tree/Sub", "drive/Tree/sub", "drive/Tree/Dir.X", "drive/Tree/Dot."}) {
      std::filesystem::create_directories(scratchPath(d));
    }
    for (const char* f : {"drive/Tree/File.txt", "drive/Tree/FILE", "drive/Tree/Sub/A.B",
                          "drive/Tree/README", "drive/Tree/readme", "drive/Tree/Dot./F"}) {
      writeFile(scratchPath(f), "x");
    }
    std::error_code ec;
    std::filesystem::create_directory_symlink("Sub", scratchPath("drive/Tree/Link"), ec);
    return true;
  }();
  (void)made;
  mapDriveC();
  std::string_view path = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
  InDirectory here(scratchPath("drive/Tree"));
  const bool onHostRoot = !path.empty() && (path[0] == '\\' || path[0] == '/');
  for (dos::PathKind kind : {dos::PathKind::Formed, dos::PathKind::AsGiven}) {
    std::string plainHost;
    dos::setDirectoryCaching(dos::DirectoryCaching::Off);
    const int plainErr = dos::resolvePath(path, kind, plainHost);
    const bool plainExists = dos::exists(path, kind);
    if (kind == dos::PathKind::Formed && path.size() > dos::kFormedPathMax) {
      require(plainErr == ENAMETOOLONG && !plainExists, "an over-long formed path doesn't exist");
    }
    if (onHostRoot) continue;  // the host's own tree may change between two looks
    for (dos::DirectoryCaching mode :
         {dos::DirectoryCaching::ReadOnce, dos::DirectoryCaching::Watched}) {
      std::string cachedHost;
      dos::setDirectoryCaching(mode, 0);
      const int cachedErr = dos::resolvePath(path, kind, cachedHost);
      const bool cachedExists = dos::exists(path, kind);
      // Joined from a directory and a name, as an area's files are looked
      // for, it is the same path: cut at its last separator and in its middle.
      const std::size_t lastCut = path.find_last_of("\\/:") + 1;
      for (std::size_t cut : {lastCut, path.size() / 2}) {
        require(dos::existsIn(path.substr(0, cut), path.substr(cut), kind) == plainExists,
                "a directory and a name joined exist as their path does");
      }
      dos::setDirectoryCaching(dos::DirectoryCaching::Off);
      require(plainErr == cachedErr && plainHost == cachedHost && plainExists == cachedExists,
              "the directory cache answers as the file system does");
    }
    bool climbs = false;
    for (std::size_t at = 0; at + 1 < path.size(); ++at) {
      climbs = climbs || (path[at] == '.' && path[at + 1] == '.');
    }
    if (plainErr == 0 && !climbs) {
      const bool onDrive = path.size() >= 2 && path[1] == ':' && qvb::isAsciiLetter(path[0]);
      const std::string base = onDrive ? scratchPath("drive") : ".";
      require(plainHost.compare(0, base.size(), base) == 0, "a path stays below its base");
    }
  }
}

}  // namespace qvbfuzz
