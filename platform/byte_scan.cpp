/*
 * Scans text runs, word lengths and name bytes one byte at a time, with no state between calls.
 */
#include "platform/byte_scan.h"

namespace dos::scan {
namespace {

bool isTextStop(char c) { return c == '\n' || c == '\r' || c == '\x1a' || c == '\0'; }
bool isWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::size_t textRunPlain(const char* bytes, std::size_t room) {
  std::size_t n = 0;
  while (n < room && !isTextStop(bytes[n])) ++n;
  return n;
}

std::size_t wordLength16Plain(const char* word, std::size_t left) {
  // Unlike the fast form, this reads no byte at or past `left`.
  const std::size_t limit = left < 16 ? left : 16;
  std::size_t n = 0;
  while (n < limit && !isWhite(word[n])) ++n;
  return n;
}

NameBytes nameBytes16Plain(const char* bytes) {
  NameBytes found;
  // All sixteen bytes must be readable, as a NUL is marked but doesn't end the loop.
  for (unsigned i = 0; i < 16; ++i) {
    const char c = bytes[i];
    if (c == '\x03' || c == '^' || c == '\0') found.stops |= 1u << i;
    if (c == '.') found.dots |= 1u << i;
    if (c == ' ') found.blanks |= 1u << i;
  }
  return found;
}

}  // namespace dos::scan
