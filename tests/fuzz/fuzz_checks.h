// What each fuzz target does with one input. The libFuzzer targets and the
// normal suite's replay of the corpora and crashers share these, so a
// finding once fixed stays fixed under the sanitizer build too.
//
// The readers are run on real files in a scratch directory, as the program
// runs them; each check compares what they give with what the rules say.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/area_definitions.h"
#include "bbs/area_listing.h"
#include "bbs/file_name_check.h"
#include "bbs/status_file.h"
#include "bbs/text_fields.h"
#include "common/current_entry.h"
#include "hatch/dup_lists.h"
#include "platform/dos.h"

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

// The readers announce what they found on standard output; a check keeps
// it off the console.
struct QuietConsole {
  int saved = -1;
  QuietConsole() {
    dos::flushOut();
    std::fflush(stdout);
    saved = ::dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietConsole() {
    dos::flushOut();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;
};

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
inline std::string plainText(std::string_view field) {
  std::string plain = qvb::bbs::stripColourCodes(field);
  std::size_t room = field.empty() ? 0 : field.size() - 1;
  require(plain.size() <= static_cast<std::size_t>(lengthOf(field)) && plain.size() <= room,
          "a plain text is no longer than its field's length byte and room");
  require(plain.find('\0') == std::string::npos, "a plain text holds no NUL");
  return plain;
}

// What the walk makes of a listing name: its compact form, and whether it
// may be joined to an area directory. A name that passes never adds a path
// component to the directory it is joined to.
inline void checkFileName(std::string_view plain) {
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
  if (!qvb::bbs::isValidFileName(compact)) return;
  std::string host;
  if (dos::resolvePath("C:\\AREA\\" + compact, dos::PathKind::AsGiven, host) != 0) return;
  const std::string area = scratchPath("drive/AREA/");
  require(
      host.compare(0, area.size(), area) == 0 && host.find('/', area.size()) == std::string::npos,
      "a valid file name stays in its directory");
}

inline void mapDriveC() { ::setenv("QVB_DRIVE_C", scratchPath("drive").c_str(), 1); }

// --- the targets ------------------------------------------------------------

// A BBS text field, read as a listing name and as any other text.
inline void checkTextFields(std::string_view bytes) {
  mapDriveC();
  const std::string plain = plainText(bytes);
  checkFileName(plain);
  checkFileName(bytes);  // a name as it might stand after any conversion
  std::string line(bytes);
  qvb::bbs::cutAtNewline(line);
  require(line.find('\n') == std::string::npos && bytes.substr(0, line.size()) == line,
          "a cut line is the text before its first line feed");
  std::string_view word = qvb::bbs::firstWord(bytes);
  for (char c : word) require(!qvb::bbs::isWhiteSpace(c), "a first word holds no white space");
}

// STATUS.DAT: a record that holds its data path's length byte and characters
// gives the data directory; any other ends the program with status 1.
inline void checkStatusRecord(std::string_view bytes) {
  InDirectory here(scratchPath("status"));
  writeFile("STATUS.DAT", bytes);
  const bool whole =
      !bytes.empty() && bytes.size() >= 1 + static_cast<std::size_t>(lengthOf(bytes));
  QuietConsole quiet;
  if (whole) {
    qvb::CurrentEntry entry;
    qvb::bbs::readDataDirectory(entry);
    require(entry.dataDir == plainText(bytes.substr(0, qvb::bbs::kStatusRecordSize)),
            "the data directory is the plain data path");
    return;
  }
  // The reader ends the program here; it does so in a child of its own.
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    // Handlers run last registered first: this one keeps the parent's
    // (the fuzzer's, the scratch directory's) from running in the child. The
    // reader ends the program only with status 1.
    std::atexit([] { ::_exit(1); });
    qvb::CurrentEntry entry;
    qvb::bbs::readDataDirectory(entry);
    ::_exit(99);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    require(errno == EINTR, "waitpid");  // the fuzzer's timer interrupts it
  }
  require(WIFEXITED(status) && WEXITSTATUS(status) == 1,
          "a status file too short for its data path ends the program with status 1");
}

// A listing of any length: the header when there is a whole one, then as
// many whole records as the count asks for and the file holds, each the
// bytes at its place, each through the walk's conversions.
inline void checkAreaListing(std::string_view bytes) {
  using namespace qvb::bbs;
  mapDriveC();
  const std::string path = scratchPath("L.DIR");
  writeFile(path, bytes);
  AreaListing listing;
  int count = 0;
  const bool opened = openAreaListing(path, listing, count);
  require(opened == (bytes.size() >= kDirRecordSize), "a listing opens when it has a header");
  if (!opened) return;
  DirRecord header;
  std::memcpy(header.bytes.data(), bytes.data(), kDirRecordSize);
  require(count == fileCount(header), "the count is the header's");
  DirRecord record;
  for (int r = 1; r <= count; ++r) {
    const bool got = readListingEntry(listing, record);
    require(got == (static_cast<std::size_t>(r + 1) * kDirRecordSize <= bytes.size()),
            "an entry is read when the listing holds it whole");
    if (!got) break;
    require(
        std::memcmp(record.bytes.data(), bytes.data() + r * kDirRecordSize, kDirRecordSize) == 0,
        "an entry is the bytes at its place");
    require(isEntryFlagged(record) == ((statusFlags(record) & 7) != 0),
            "bits 0 to 2 flag an entry");
    checkFileName(plainText(entryName(record)));
    plainText(entryDescription(record));
  }
  closeAreaListing(listing);
}

// UPLOADS.DAT of any length: the first whole record of each listing name
// gives the area's directories; a partial record at the end is not read.
inline void checkUploads(std::string_view bytes) {
  using namespace qvb::bbs;
  const std::string dir = scratchPath("up/");
  writeFile(dir + "UPLOADS.DAT", bytes);
  std::map<std::string, AreaDirectories> expected;
  for (std::size_t at = 0; at + kAreaRecordSize <= bytes.size(); at += kAreaRecordSize) {
    std::string_view record = bytes.substr(at, kAreaRecordSize);
    expected.emplace(plainText(record.substr(41)),
                     AreaDirectories{plainText(record.substr(54)), plainText(record.substr(95))});
  }
  qvb::CurrentEntry entry;
  entry.dataDir = dir;
  entry.areaName = expected.empty() ? "FILES1" : expected.begin()->first;
  entry.fileName = "F.ZIP";
  AreaIndex index;
  isInAreaDirectories(entry, index);
  require(index.areas.size() == expected.size(), "one area for each listing name");
  for (const auto& [name, dirs] : expected) {
    auto it = index.areas.find(name);
    require(it != index.areas.end() && it->second.filesDirA == dirs.filesDirA &&
                it->second.filesDirB == dirs.filesDirB,
            "an area's directories are those of its first record");
  }
}

// The pieces DOS text mode gives: carriage returns dropped, Ctrl-Z ending
// the file, at most 127 characters a read up to and including a line feed,
// and each piece's text ending at its first NUL.
inline std::vector<std::string> expectedPieces(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c != '\r') text += c;
  }
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && end - at < dos::kTextReadMax) {
      if (text[end++] == '\n') break;
    }
    std::string piece = text.substr(at, end - at);
    piece.resize(std::strlen(piece.c_str()));
    pieces.push_back(piece);
    at = end;
  }
  return pieces;
}

// A text file read as the Tick configuration and as a duplicate list.
inline void checkTextReader(std::string_view bytes) {
  const std::string path = scratchPath("T.CFG");
  writeFile(path, bytes);
  const std::vector<std::string> pieces = expectedPieces(bytes);
  dos::TextReader reader;
  require(dos::openText(path, dos::PathKind::AsGiven, reader) == 0, "open");
  std::vector<std::string> got;
  std::string line;
  while (dos::readTextLine(reader, line)) got.push_back(line);
  dos::closeText(reader);
  require(got == pieces, "text mode gives the pieces of the rules");
  // The same pieces cut at their line feed, seen in place where they can be.
  require(dos::openText(path, dos::PathKind::AsGiven, reader) == 0, "open");
  std::size_t at = 0;
  std::string_view piece;
  std::string scratch;
  while (dos::readTextPieceCut(reader, piece, scratch)) {
    std::string cut = at < pieces.size() ? pieces[at] : std::string();
    qvb::bbs::cutAtNewline(cut);
    require(at < pieces.size() && piece == cut, "a piece seen in place is the piece cut");
    ++at;
  }
  dos::closeText(reader);
  require(at == pieces.size(), "every piece is seen in place or read");

  // STOPDUP: the first piece that starts with it in any case gives the
  // first word after it, upper case, less one trailing backslash.
  std::string dupDir;
  bool found = false;
  for (std::string piece : pieces) {
    for (char& c : piece) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    qvb::bbs::cutAtNewline(piece);
    if (piece.compare(0, 7, "STOPDUP") != 0) continue;
    dupDir = std::string(qvb::bbs::firstWord(std::string_view(piece).substr(7)));
    if (!dupDir.empty() && dupDir.back() == '\\') dupDir.pop_back();
    found = true;
    break;
  }
  qvb::CurrentEntry entry;
  {
    QuietConsole quiet;
    require(qvb::hatch::readDupDirectory(entry, path) == found, "a STOPDUP line is found");
  }
  if (found) require(entry.dupDir == dupDir, "the STOPDUP directory");

  // The same bytes as a duplicate list: a name is hatched when it is the
  // first word of a piece, whatever its length.
  writeFile(scratchPath("dup/AREA.DUP"), bytes);
  entry.dupDir = scratchPath("dup");
  std::vector<std::string> words;
  for (std::string piece : pieces) {
    qvb::bbs::cutAtNewline(piece);
    words.emplace_back(qvb::bbs::firstWord(piece));
  }
  std::vector<std::string> candidates{"NOT-THERE.ZIP", std::string(20, 'A')};
  for (std::size_t i = 0; i < words.size() && i < 4; ++i) {
    candidates.push_back(words[i]);
    candidates.push_back(words[i].substr(0, words[i].size() / 2 + 1));
  }
  qvb::hatch::DupListIndex index;
  for (const std::string& name : candidates) {
    if (name.empty()) continue;
    entry.fileName = name;
    bool listed = false;
    for (const std::string& w : words) listed = listed || w == name;
    require(qvb::hatch::isAlreadyHatched(entry, "AREA", index) == listed,
            "a name is hatched when it is a first word of the list");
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
    dos::setDirectoryCaching(false);
    const int plainErr = dos::resolvePath(path, kind, plainHost);
    const bool plainExists = dos::exists(path, kind);
    if (kind == dos::PathKind::Formed && path.size() > dos::kFormedPathMax) {
      require(plainErr == ENAMETOOLONG && !plainExists, "an over-long formed path doesn't exist");
    }
    if (onHostRoot) continue;  // the host's own tree may change between two looks
    std::string cachedHost;
    dos::setDirectoryCaching(true);
    const int cachedErr = dos::resolvePath(path, kind, cachedHost);
    const bool cachedExists = dos::exists(path, kind);
    // Joined from a directory and a name, as an area's files are looked
    // for, it is the same path: cut at its last separator and in its middle.
    const std::size_t lastCut = path.find_last_of("\\/:") + 1;
    for (std::size_t cut : {lastCut, path.size() / 2}) {
      require(dos::existsIn(path.substr(0, cut), path.substr(cut), kind) == plainExists,
              "a directory and a name joined exist as their path does");
    }
    dos::setDirectoryCaching(false);
    require(plainErr == cachedErr && plainHost == cachedHost && plainExists == cachedExists,
            "the directory cache answers as the file system does");
    bool climbs = false;
    for (std::size_t at = 0; at + 1 < path.size(); ++at) {
      climbs = climbs || (path[at] == '.' && path[at + 1] == '.');
    }
    if (plainErr == 0 && !climbs) {
      const bool onDrive =
          path.size() >= 2 && path[1] == ':' &&
          ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
      const std::string base = onDrive ? scratchPath("drive") : ".";
      require(plainHost.compare(0, base.size(), base) == 0, "a path stays below its base");
    }
  }
}

}  // namespace qvbfuzz
