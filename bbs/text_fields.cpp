#include "bbs/text_fields.h"

namespace qvb::bbs {

// Both run for every listing entry: each builds its result in place and
// makes the string once.
std::string stripColourCodes(std::string_view field) {
  if (field.empty()) return {};
  std::size_t length = static_cast<unsigned char>(field[0]);
  if (length >= 128) length = 0;
  if (length > field.size() - 1) length = field.size() - 1;
  char plain[128];
  std::size_t n = 0;
  for (std::size_t i = 1; i <= length; ++i) {
    char c = field[i];
    if (c == '\x03' || c == '^') {
      ++i;  // the introducer and the byte after it are dropped
      continue;
    }
    if (c == '\0') break;  // the plain text ends at its first NUL byte
    plain[n++] = c;
  }
  return std::string(plain, n);
}

std::string compactFileName(std::string_view padded) {
  std::string out(padded.size() + 1, '\0');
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
  out.resize(n);
  return out;
}

void cutAtNewline(std::string& line) {
  std::size_t lf = line.find('\n');
  if (lf != std::string::npos) line.resize(lf);
}

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view firstWord(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isWhiteSpace(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !isWhiteSpace(text[end])) ++end;
  return text.substr(start, end - start);
}

}  // namespace qvb::bbs
