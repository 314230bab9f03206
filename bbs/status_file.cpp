/*
 * Takes the data directory from the start of the status record into the entry, where area lookups
 * append UPLOADS.DAT to it directly. Parsing, reading and opening are layered, and failures travel
 * up as a status until the outermost call ends the program.
 */
#include "bbs/status_file.h"

#include <vector>

#include "bbs/text_fields.h"

namespace qvb::bbs {

std::optional<std::string> parseStatusRecord(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  std::size_t length = static_cast<unsigned char>(bytes[0]);
  if (length >= 128) length = 0;
  // A length byte of 5 needs 6 bytes here; one of 200 counts as 0, so a single byte passes and
  // gives an empty path.
  if (bytes.size() < 1 + length) return std::nullopt;
  return stripColourCodes(bytes);
}

StatusRead readStatusRecord(dos::BinaryFile& file, const dos::ByteSource& source,
                            std::string& dataDir, int& err) {
  std::vector<char> record(kStatusRecordSize);
  // A short read without an error still goes to the parser, which needs just the path's bytes.
  const long got = dos::readFull(file, source, record.data(), record.size(), err);
  if (err != 0) return StatusRead::Unreadable;
  std::optional<std::string> path =
      parseStatusRecord(std::string_view(record.data(), static_cast<std::size_t>(got)));
  if (!path) return StatusRead::NotValid;
  dataDir = std::move(*path);
  return StatusRead::Ok;
}

StatusRead loadDataDirectory(CurrentEntry& entry, int& err) {
  dos::BinaryFile file;
  if (err = dos::openBinary("STATUS.DAT", dos::PathKind::AsGiven, file); err != 0) {
    return StatusRead::Unreadable;
  }
  const StatusRead read = readStatusRecord(file, dos::ByteSource{}, entry.dataDir, err);
  dos::closeBinary(file);
  return read;
}

void readDataDirectory(CurrentEntry& entry) {
  int err = 0;
  switch (loadDataDirectory(entry, err)) {
    // Neither failing case has a break: they rely on exitProgram not returning.
    case StatusRead::Unreadable:
      dos::reportSystemError("STATUS.DAT", err);
      dos::exitProgram(1);
    case StatusRead::NotValid:
      dos::writeErr("STATUS.DAT: not a valid status file\n");
      dos::exitProgram(1);
    case StatusRead::Ok:
      break;
  }
  dos::writeOut("Retrieved STATUS.DAT information\n");
}

}  // namespace qvb::bbs
