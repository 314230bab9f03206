// DOS text mode over binary files, the same on every host: carriage returns
// are dropped, Ctrl-Z ends the file, and a read takes at most 127 characters.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/dos.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dos {
namespace {

constexpr std::size_t kTextBlock = std::size_t{64} * 1024;
constexpr char kCtrlZ = 26;

bool isSpecial(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 26 && (c == '\n' || c == '\r' || c == kCtrlZ || c == '\0');
}

// How many of the first `room` bytes come before the first of the four.
// The lines of a duplicate list all pass through here.
std::size_t plainRun(const char* run, std::size_t room) {
  std::size_t plain = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each compared with the four.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i eof = _mm_set1_epi8(kCtrlZ);
  const __m128i nul = _mm_setzero_si128();
  for (; plain + 16 <= room; plain += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + plain));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)),
                                     _mm_or_si128(_mm_cmpeq_epi8(x, eof), _mm_cmpeq_epi8(x, nul)));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
      return plain + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#else
  // Eight bytes at a time: the classic test flags the bytes below 27 (a
  // false flag can only stand above a true one), and the lowest flag is
  // checked for being one of the four or an ordinary byte such as a tab.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  while (plain + 8 <= room) {
    std::uint64_t x = 0;
    std::memcpy(&x, run + plain, 8);
    std::uint64_t low = (x - kOnes * 27) & ~x & (kOnes * 0x80);
    if (low == 0) {
      plain += 8;
      continue;
    }
    const std::size_t at = plain + static_cast<std::size_t>(std::countr_zero(low)) / 8;
    if (isSpecial(run[at])) return at;
    plain = at + 1;  // an ordinary byte below 27, such as a tab
  }
#endif
  while (plain < room && !isSpecial(run[plain])) ++plain;
  return plain;
}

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
    const std::size_t plain = plainRun(run, room);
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
  const std::size_t plain = plainRun(run, room);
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
