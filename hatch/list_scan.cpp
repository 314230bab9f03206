#include "hatch/list_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/byte_scan.h"
#include "platform/text_lines.h"

namespace qvb::hatch {
namespace {

// The blank and the bytes 9 to 13, in line: every line of a list starts
// with a look at its first byte.
bool isWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The key of a line's first word (firstWord's word), found and made in one
// pass: false when the line has no word or its word is longer than 13
// characters. The line may be read 16 bytes past its end (readTextPieceCut
// leaves them readable).
[[gnu::always_inline]] inline bool firstWordKey(std::string_view line, ShortName& key) {
  std::size_t i = 0;
  while (i < line.size() && isWhite(line[i])) ++i;
  const std::size_t left = line.size() - i;
  if (left == 0) return false;
  const char* word = line.data() + i;
  const std::size_t n = dos::scan::wordLength16(word, left);
  if (n > kShortNameMax) return false;
  if constexpr (std::endian::native != std::endian::little) {
    return makeShortName(std::string_view(word, n), key);
  }
  // The sixteen bytes loaded whole and the word's kept: what makeShortName
  // builds byte by byte.
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::memcpy(&lo, word, 8);
  std::memcpy(&hi, word + 8, 8);
  lo &= n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  hi &= n <= 8 ? 0 : (std::uint64_t{1} << (8 * (n - 8))) - 1;
  key = ShortName{lo, hi | (static_cast<std::uint64_t>(n) << 56)};
  return true;
}

// True when one of the eight bytes is 32 or less: a blank, a control byte
// or the end of a word before them.
bool hasByteAtMost32(std::uint64_t eight) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  return ((eight - kOnes * 33) & ~eight & (kOnes * 0x80)) != 0;
}

void mark(const ShortNameSet& names, char* hatched, const ShortName& word) {
  const std::size_t place = names.find(word);
  if (place != ShortNameSet::kNotThere) hatched[place] = 1;
}

// More parts than this gain nothing: the copying out of the system's cache
// is then what the parts wait for.
constexpr std::size_t kPartsMax = 8;

// The offset just past the first line feed at `from` or after it and
// before `limit`; 0 when there is none there, -1 when the file can't be
// read.
std::int64_t pastLineFeed(const dos::BinaryFile& file, std::int64_t from, std::int64_t limit) {
  char block[4096];
  while (from < limit) {
    int err = 0;
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(sizeof block), limit - from));
    const long got = dos::readBinaryAt(file, block, want, from, err);
    if (got < 0) return -1;
    if (got == 0) return 0;
    if (const void* lf = std::memchr(block, '\n', static_cast<std::size_t>(got))) {
      return from + (static_cast<const char*>(lf) - block) + 1;
    }
    from += got;
  }
  return 0;
}

struct Part {
  dos::FileRange range;
  dos::TextReader reader;
  std::vector<char> hatched;
  LinesRead read;
};

}  // namespace

LinesRead scanLines(const ShortNameSet& names, dos::TextReader& reader, char* hatched) {
  std::string scratch;
  std::string_view nextPiece;
  ShortName pending;
  bool hasPending = false;
  std::int64_t lastStart = dos::textOffset(reader);
  // Kept apart while the list is read: every line looks at it.
  const ShortNameSet::Prefixes prefixes = names.prefixes();
  const auto take = [&](std::string_view piece) {
    if (hasPending) mark(names, hatched, pending);
    // Most lines of a long list name no file of the listing: eight bytes
    // of a word that runs on past them often say so at once (compared as
    // the names pack them, little-endian).
    if (std::endian::native == std::endian::little && piece.size() >= 8) {
      std::uint64_t first = 0;
      std::memcpy(&first, piece.data(), 8);
      if (!hasByteAtMost32(first) && !prefixes.mayBeginWith(first)) {
        hasPending = false;
        return;
      }
    }
    hasPending = firstWordKey(piece, pending);
  };
  for (;;) {
    // Lines in place first, many at once; then the next piece, whatever
    // it is.
    dos::forPlainLines(reader, take);
    const std::int64_t start = dos::textOffset(reader);
    if (!dos::readTextPieceCut(reader, nextPiece, scratch)) break;
    take(nextPiece);
    lastStart = start;
  }
  LinesRead read;
  read.error = reader.error;
  read.endedByCtrlZ = reader.endedByCtrlZ;
  read.open = reader.pieceOpen && !reader.endedByCtrlZ;
  // The last piece's word counts once nothing can be added to the piece.
  if (hasPending && !read.open) mark(names, hatched, pending);
  read.hasOpenWord = hasPending && read.open;
  read.openWord = pending;
  read.lastStart = lastStart;
  read.end = dos::textOffset(reader);
  return read;
}

bool scanLinesInParts(const ShortNameSet& names, dos::TextReader& reader, char* hatched,
                      LinesRead& read, const PartPlan& plan) {
  if (reader.source.read != nullptr || !reader.file.isOpen() || reader.pos != reader.end ||
      reader.atEnd || reader.error != 0) {
    return false;
  }
  const std::int64_t from = dos::textOffset(reader);
  const dos::FileIdentity before = dos::identityOfOpen(reader.file);
  if (!before.valid || before.size <= from) return false;
  const std::int64_t length = before.size - from;
  std::size_t most = plan.partsMax != 0 ? plan.partsMax : std::min(dos::sideBySideMax(), kPartsMax);
  const std::int64_t byLength = length / std::max<std::int64_t>(plan.partMin, 1);
  if (byLength < static_cast<std::int64_t>(most)) most = static_cast<std::size_t>(byLength);
  if (most < 2) return false;
  // Each part begins where a line does: just past the first line feed from
  // the last byte before its share on. A share that no line begins in (a
  // long line) goes to the part before it.
  const std::int64_t share = length / static_cast<std::int64_t>(most);
  std::vector<std::int64_t> starts{from};
  for (std::size_t k = 1; k < most; ++k) {
    const std::int64_t shareStart = from + share * static_cast<std::int64_t>(k);
    const std::int64_t next = k + 1 < most ? shareStart + share : before.size;
    const std::int64_t start = pastLineFeed(reader.file, shareStart - 1, next - 1);
    if (start < 0) return false;  // the plain read reports the error
    if (start > 0) starts.push_back(start);
  }
  if (starts.size() < 2) return false;

  std::vector<Part> parts(starts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    Part& part = parts[k];
    // The last part reads on to the file's end, wherever that now is.
    part.range = {reader.file, starts[k], k + 1 < starts.size() ? starts[k + 1] : INT64_MAX};
    dos::openTextFrom(dos::rangeSource(part.range), part.reader);
    part.hatched.assign(names.size(), 0);
  }
  dos::runSideBySide(parts.size(), [&](std::size_t k) {
    Part& part = parts[k];
    part.read = scanLines(names, part.reader, part.hatched.data());
    part.read.lastStart += starts[k];
    part.read.end += starts[k];
    dos::closeText(part.reader);
  });

  // The parts read as one reader would have if each ended where the next
  // began, just past a line feed, and the file stayed as it was. The first
  // that ended by a Ctrl-Z or a read error ended the list.
  std::size_t last = 0;
  for (; last + 1 < parts.size(); ++last) {
    const LinesRead& r = parts[last].read;
    if (r.error != 0 || r.endedByCtrlZ) break;
    if (r.end != starts[last + 1] || r.open) return false;
  }
  if (!(dos::identityOfOpen(reader.file) == before)) return false;
  for (std::size_t k = 0; k <= last; ++k) {
    const Part& part = parts[k];
    for (std::size_t place = 0; place < part.hatched.size(); ++place) {
      hatched[place] |= part.hatched[place];
    }
  }
  read = parts[last].read;
  return true;
}

}  // namespace qvb::hatch
