#include "bbs/text_fields.h"

namespace qvb::bbs {

std::string stripColourCodes(std::string_view field) {
  std::string plain;
  if (field.empty()) return plain;
  std::size_t length = static_cast<unsigned char>(field[0]);
  if (length >= 128) length = 0;
  if (length > field.size() - 1) length = field.size() - 1;
  for (std::size_t i = 1; i <= length; ++i) {
    char c = field[i];
    if (c == '\x03' || c == '^') {
      ++i;  // the introducer and the byte after it are dropped
      continue;
    }
    plain += c;
  }
  std::size_t nul = plain.find('\0');
  if (nul != std::string::npos) plain.resize(nul);
  return plain;
}

std::string compactFileName(std::string_view padded) {
  std::size_t dot = padded.find('.');
  std::string out;
  for (char c : padded.substr(0, dot)) {
    if (c != ' ') out += c;
  }
  out += '.';
  if (dot == std::string_view::npos) return out;
  out.append(padded.substr(dot + 1));
  while (out.size() > 1 && out.back() == ' ') out.pop_back();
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
