#include "bbs/status_file.h"

#include <vector>

#include "bbs/text_fields.h"
#include "platform/dos.h"

namespace qvb::bbs {

StatusRead loadDataDirectory(CurrentEntry& entry, int& err) {
  dos::BinaryFile file;
  if (err = dos::openBinary("STATUS.DAT", dos::PathKind::AsGiven, file); err != 0) {
    return StatusRead::Unreadable;
  }
  std::vector<char> record(kStatusRecordSize);
  long got = dos::readFull(file, record.data(), record.size(), err);
  dos::closeBinary(file);
  if (err != 0) return StatusRead::Unreadable;
  // The data path's length byte and all its characters must be there.
  std::size_t length = got > 0 ? static_cast<unsigned char>(record[0]) : 0;
  if (length >= 128) length = 0;
  if (got < 1 || static_cast<std::size_t>(got) < 1 + length) return StatusRead::NotValid;
  entry.dataDir = stripColourCodes(std::string_view(record.data(), static_cast<std::size_t>(got)));
  return StatusRead::Ok;
}

void readDataDirectory(CurrentEntry& entry) {
  int err = 0;
  switch (loadDataDirectory(entry, err)) {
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
