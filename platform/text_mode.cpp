// DOS text mode over binary files, the same on every host: carriage returns
// are dropped, Ctrl-Z ends the file, and a read takes at most 127 characters.
#include "platform/text_mode.h"

#include <algorithm>
#include <cstdint>

#include "platform/byte_scan.h"
#include "platform/dos.h"

namespace dos {
namespace {

constexpr char kCtrlZ = 26;

constexpr std::size_t kPage = 4096;

// Refills the buffer; false at the end of the file or on a read error.
bool refill(TextReader& r) {
  if (r.atEnd) return false;
  r.buffer.resize(textBufferSize(r.blockSize));
  const std::size_t start = textBlockStart(r.buffer);
  int err = 0;
  const long got = readBinary(r.file, r.source, r.buffer.data() + start, r.blockSize, err);
  if (got <= 0) {
    r.atEnd = true;
    if (got < 0) r.error = err;
    return false;
  }
  r.pos = start;
  r.end = start + static_cast<std::size_t>(got);
  r.filePos += got;
  return true;
}

}  // namespace

std::size_t textBufferSize(std::size_t blockSize) { return kPage + blockSize + kTextPieceSlack; }

// Half a page off the file's own page offsets. The kernel copies a page of
// the file slowly into memory at the same offset within a page (4 KiB
// aliasing): a 1,000,000-line list took 56 ms instead of 28 ms when the
// buffer happened to start a page.
std::size_t textBlockStart(const std::vector<char>& buffer) {
  const auto at = reinterpret_cast<std::uintptr_t>(buffer.data()) % kPage;
  return (kPage / 2 + kPage - at) % kPage;
}

int openText(std::string_view dosPath, PathKind kind, TextReader& reader) {
  reader = TextReader{};
  return openBinary(dosPath, kind, reader.file);
}

std::int64_t textOffset(const TextReader& r) {
  return r.filePos - static_cast<std::int64_t>(r.end - r.pos);
}

bool seekText(TextReader& r, std::int64_t offset) {
  r.pos = r.end = 0;
  r.atEnd = r.endedByCtrlZ = r.pieceOpen = false;
  r.filePos = offset;
  return seekBinary(r.file, offset);
}

void openTextFrom(const ByteSource& source, TextReader& reader, std::size_t blockSize) {
  reader = TextReader{};
  reader.source = source;
  reader.blockSize = blockSize;
}

std::size_t takeTextPiece(std::string_view bytes, TextPiece& piece, std::string& line) {
  std::size_t at = 0;
  while (!piece.done && at < bytes.size()) {
    // Ordinary bytes go over in one piece; only the four below need a look.
    const char* run = bytes.data() + at;
    const std::size_t plain =
        scan::textRun(run, std::min(bytes.size() - at, kTextReadMax - piece.count));
    if (plain > 0) {
      line.append(run, plain);
      at += plain;
      piece.count += plain;
      piece.any = true;
      piece.done = piece.count == kTextReadMax;
      continue;
    }
    const char c = bytes[at++];
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      piece.endOfFile = true;
      break;
    }
    piece.any = true;
    if (c == '\0' && piece.nul == std::string::npos) piece.nul = piece.count;
    line += c;
    ++piece.count;
    piece.done = c == '\n' || piece.count == kTextReadMax;
  }
  return at;
}

bool finishTextPiece(const TextPiece& piece, std::string& line) {
  // Like a C string, the line's text ends at its first NUL byte.
  if (piece.nul != std::string::npos) line.resize(piece.nul);
  return piece.any;
}

bool readTextLine(TextReader& r, std::string& line) {
  line.clear();
  TextPiece piece;
  while (!piece.done) {
    if (r.pos == r.end && !refill(r)) break;
    r.pos += takeTextPiece(std::string_view(r.buffer.data() + r.pos, r.end - r.pos), piece, line);
    if (piece.endOfFile) {
      r.atEnd = r.endedByCtrlZ = true;
      r.pos = r.end;
      break;
    }
  }
  if (r.error != 0) return false;
  if (piece.any) r.pieceOpen = piece.count < kTextReadMax && line.back() != '\n';
  return finishTextPiece(piece, line);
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
      r.pieceOpen = false;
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
