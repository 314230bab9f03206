/*
 * Finds the STOPDUP line of the Tick configuration and takes the duplicate-check directory from
 * it. readDupDirectory has the file opened and scanned, reports the outcome and fills the entry;
 * dupDirectoryError then tests the directory stored there, and dupDirectoryMissing sorts the error
 * it gives.
 */
#include "hatch/dup_directory.h"

#include <cerrno>

#include "bbs/text_fields.h"
#include "common/ascii.h"

namespace qvb::hatch {

std::optional<std::string> stopDupDirectory(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  constexpr std::string_view kKeyword = "STOPDUP";
  if (!startsWithIgnoringCase(line, kKeyword)) return std::nullopt;
  std::string value = upperAsciiCopy(bbs::firstWord(line.substr(kKeyword.size())));
  // One final backslash is dropped: "c:\dup\" gives "C:\DUP".
  if (!value.empty() && value.back() == '\\') value.pop_back();
  return value;
}

int findDupDirectoryIn(dos::TextReader& reader, std::string& dupDir, bool& found) {
  found = false;
  std::string line;
  while (dos::readTextLine(reader, line)) {
    // The first STOPDUP line ends the search, even one without a value: an empty string is still a
    // match, nullopt is not.
    if (std::optional<std::string> value = stopDupDirectory(line)) {
      dupDir = std::move(*value);
      found = true;
      return 0;
    }
  }
  // With `found` false, 0 means that no line matched; `dupDir` is then left as it was.
  return reader.error;
}

int findDupDirectory(std::string_view tickConfigPath, std::string& dupDir, bool& found) {
  // Cleared here too, as a failed open returns before the scan.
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

// Other errors, such as EACCES, don't count as missing.
bool dupDirectoryMissing(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace qvb::hatch
