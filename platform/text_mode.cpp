// DOS text mode over binary files, the same on every host: carriage returns
// are dropped, Ctrl-Z ends the file, and a read takes at most 127 characters.
#include <algorithm>

#include "platform/byte_scan.h"
#include "platform/dos.h"

namespace dos {
namespace {

constexpr std::size_t kTextBlock = std::size_t{64} * 1024;
constexpr char kCtrlZ = 26;

// Refills the buffer; false at the end of the file or on a read error.
bool refill(TextReader& r) {
  if (r.atEnd) return false;
  r.buffer.resize(kTextBlock + kTextPieceSlack);
  int err = 0;
  long got = readBinary(r.file, r.buffer.data(), kTextBlock, err);
  if (got <= 0) {
    r.atEnd = true;
    if (got < 0) r.error = err;
    return false;
  }
  r.pos = 0;
  r.end = static_cast<std::size_t>(got);
  return true;
}

}  // namespace

int openText(std::string_view dosPath, PathKind kind, TextReader& reader) {
  reader = TextReader{};
  return openBinary(dosPath, kind, reader.file);
}

bool readTextLine(TextReader& r, std::string& line) {
  line.clear();
  std::size_t count = 0;
  bool any = false;
  std::size_t nul = std::string::npos;
  while (count < kTextReadMax) {
    if (r.pos == r.end && !refill(r)) break;
    // Ordinary bytes go over in one piece; only the four below need a look.
    const char* run = r.buffer.data() + r.pos;
    const std::size_t room = std::min(r.end - r.pos, kTextReadMax - count);
    const std::size_t plain = scan::textRun(run, room);
    if (plain > 0) {
      line.append(run, plain);
      r.pos += plain;
      count += plain;
      any = true;
      continue;
    }
    char c = r.buffer[r.pos++];
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      r.atEnd = true;
      r.pos = r.end;
      break;
    }
    any = true;
    if (c == '\0' && nul == std::string::npos) nul = count;
    line += c;
    ++count;
    if (c == '\n') break;
  }
  if (r.error != 0) return false;
  // Like a C string, the line's text ends at its first NUL byte.
  if (nul != std::string::npos) line.resize(nul);
  return any;
}

bool readTextPieceCut(TextReader& r, std::string_view& piece, std::string& scratch) {
  // A piece that ends in a line feed, or a carriage return and line feed,
  // within the buffer and holds none of the special bytes before that is
  // its bytes as they stand.
  const char* run = r.buffer.data() + r.pos;
  const std::size_t left = r.end - r.pos;
  const std::size_t room = std::min(left, kTextReadMax);
  const std::size_t plain = scan::textRun(run, room);
  if (plain < room) {
    std::size_t after = 0;
    if (run[plain] == '\n') {
      after = plain + 1;
    } else if (run[plain] == '\r' && plain + 1 < left && run[plain + 1] == '\n') {
      after = plain + 2;
    }
    if (after != 0) {
      piece = std::string_view(run, plain);
      r.pos += after;
      return true;
    }
  }
  const bool got = readTextLine(r, scratch);
  const std::size_t lf = scratch.find('\n');
  const std::size_t size = lf == std::string::npos ? scratch.size() : lf;
  scratch.resize(size + kTextPieceSlack);
  piece = std::string_view(scratch).substr(0, size);
  return got;
}

void closeText(TextReader& reader) {
  closeBinary(reader.file);
  reader.buffer.clear();
  reader.buffer.shrink_to_fit();
}

int writeText(TextWriter& writer, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return writeBinary(writer.file, out.data(), out.size());
}

}  // namespace dos
