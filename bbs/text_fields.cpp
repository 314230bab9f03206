#include "bbs/text_fields.h"

#include <array>
#include <bit>

#include "platform/byte_scan.h"

namespace qvb::bbs {

namespace {

// These run for every listing entry: each writes into a buffer of the
// caller's and the string is made once.

// The plain text of a field into `out` (room for 127): its length.
// The length byte as it counts: 128 and up as 0, never past the record.
std::size_t fieldLength(std::string_view field) {
  if (field.empty()) return 0;
  std::size_t length = static_cast<unsigned char>(field[0]);
  if (length >= 128) length = 0;
  return length > field.size() - 1 ? field.size() - 1 : length;
}

std::size_t stripInto(std::string_view field, char* out) {
  const std::size_t length = fieldLength(field);
  std::size_t n = 0;
  for (std::size_t i = 1; i <= length; ++i) {
    char c = field[i];
    if (c == '\x03' || c == '^') {
      ++i;  // the introducer and the byte after it are dropped
      continue;
    }
    if (c == '\0') break;  // the plain text ends at its first NUL byte
    out[n++] = c;
  }
  return n;
}

// The compact form of a padded name into `out` (room for one more than the
// name): its length.
std::size_t compactInto(std::string_view padded, char* out) {
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i < padded.size() && padded[i] != '.'; ++i) {
    if (padded[i] != ' ') out[n++] = padded[i];
  }
  out[n++] = '.';
  if (i < padded.size()) {
    const std::size_t dot = n - 1;
    for (++i; i < padded.size(); ++i) out[n++] = padded[i];
    while (n > dot + 1 && out[n - 1] == ' ') --n;
  }
  return n;
}

}  // namespace

std::string stripColourCodes(std::string_view field) {
  char plain[128];
  return std::string(plain, stripInto(field, plain));
}

std::string compactFileName(std::string_view padded) {
  if (padded.size() < 128) {
    char out[128];
    return std::string(out, compactInto(padded, out));
  }
  std::string out(padded.size() + 1, '\0');
  out.resize(compactInto(padded, out.data()));
  return out;
}

void stripColourCodes(std::string_view field, std::string& plain) {
  char text[128];
  plain.assign(text, stripInto(field, text));
}

namespace {

// The usual listing name, 'NAME    .EXT' with no colour code, looked at
// sixteen bytes at once: false when it is not of that form (then the
// byte-by-byte conversion below decides).
bool plainFileNameAtOnce(std::string_view field, std::string& fileName) {
  const std::size_t length = fieldLength(field);
  if (length > 15 || field.size() < 17) return false;
  const char* text = field.data() + 1;
  const dos::scan::NameBytes found = dos::scan::nameBytes16(text);
  const unsigned inText = (1u << length) - 1;
  if ((found.stops & inText) != 0) return false;
  const unsigned dots = found.dots & inText;
  const unsigned blanks = found.blanks & inText;
  if (dots == 0) return false;
  const unsigned dot = static_cast<unsigned>(std::countr_zero(dots));
  // Blanks before the dot may only pad the base name at its end.
  const unsigned beforeDot = (1u << dot) - 1;
  const unsigned padding = blanks & beforeDot;
  const unsigned base = padding == 0 ? dot : static_cast<unsigned>(std::countr_zero(padding));
  if (padding != (beforeDot & ~((1u << base) - 1))) return false;
  // The extension loses its blanks at the end.
  const unsigned extension = inText & ~blanks & ~((2u << dot) - 1);
  const unsigned end =
      extension == 0 ? dot + 1 : static_cast<unsigned>(32 - std::countl_zero(extension));
  // At most 15 bytes, written in place.
  fileName.resize(base + 1 + (end - dot - 1));
  char* out = fileName.data();
  for (unsigned i = 0; i < base; ++i) out[i] = text[i];
  out[base] = '.';
  for (unsigned i = dot + 1; i < end; ++i) out[base + i - dot] = text[i];
  return true;
}

}  // namespace

void plainFileName(std::string_view field, std::string& fileName) {
  if (plainFileNameAtOnce(field, fileName)) return;
  // Both conversions in one pass over the field.
  char out[129];
  std::size_t n = 0;
  std::size_t dot = std::string::npos;
  const std::size_t length = fieldLength(field);
  for (std::size_t i = 1; i <= length; ++i) {
    const char c = field[i];
    if (c == '\x03' || c == '^') {
      ++i;
      continue;
    }
    if (c == '\0') break;
    if (dot != std::string::npos) {
      out[n++] = c;
    } else if (c == '.') {
      dot = n;
      out[n++] = c;
    } else if (c != ' ') {
      out[n++] = c;
    }
  }
  if (dot == std::string::npos) {
    out[n++] = '.';
  } else {
    while (n > dot + 1 && out[n - 1] == ' ') --n;
  }
  fileName.assign(out, n);
}

void cutAtNewline(std::string& line) {
  std::size_t lf = line.find('\n');
  if (lf != std::string::npos) line.resize(lf);
}

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

namespace {

// Every line of every duplicate list goes through firstWord: a table.
constexpr std::array<bool, 256> kWhiteSpace = [] {
  std::array<bool, 256> t{};
  for (int c = '\t'; c <= '\r'; ++c) t[static_cast<std::size_t>(c)] = true;
  t[' '] = true;
  return t;
}();

bool white(char c) { return kWhiteSpace[static_cast<unsigned char>(c)]; }

}  // namespace

std::string_view firstWord(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && white(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !white(text[end])) ++end;
  return text.substr(start, end - start);
}

}  // namespace qvb::bbs
