// The byte scans that run over every byte the readers take in: the lines of
// the text files and the name field of every listing entry. Each has a fast
// form (sixteen bytes at once, with SSE2), inline here (called out of line
// they cost the walk of a BBS with nothing new 3%), and in byte_scan.cpp
// the plain form that the tests hold it to. Built with -DQVB_SIMD=OFF, or for a host without SSE2,
// the fast names are the plain forms.
#pragma once

#include <bit>
#include <cstddef>

#if defined(__SSE2__) && !defined(QVB_PLAIN_SCANS)
#define QVB_SSE2_SCANS 1
#include <emmintrin.h>
#endif

namespace dos::scan {

// How many of the first `room` bytes come before the first line feed,
// carriage return, Ctrl-Z or NUL: the run that DOS text mode passes on
// unchanged.
std::size_t textRun(const char* bytes, std::size_t room);
std::size_t textRunPlain(const char* bytes, std::size_t room);

// The length of the word at `word`: the bytes before the first white space
// (the blank and 9 to 13) among the text's `left` bytes, counted up to 16
// (16 stands for 16 or more). The fast form reads 16 bytes whatever `left`
// is; the caller keeps them readable.
std::size_t wordLength16(const char* word, std::size_t left);
std::size_t wordLength16Plain(const char* word, std::size_t left);

// Where the bytes that shape a listing name stand among the 16 at `bytes`,
// bit i for byte i.
struct NameBytes {
  unsigned stops = 0;   // a colour-code introducer (3 or '^') or a NUL
  unsigned dots = 0;    // '.'
  unsigned blanks = 0;  // ' '
  bool operator==(const NameBytes&) const = default;
};
NameBytes nameBytes16(const char* bytes);
NameBytes nameBytes16Plain(const char* bytes);

#if defined(QVB_SSE2_SCANS)

inline unsigned bytesEqual16(__m128i x, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(c))));
}

inline std::size_t textRun(const char* bytes, std::size_t room) {
  std::size_t n = 0;
  for (; n + 16 <= room; n += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n));
    const unsigned hit = bytesEqual16(x, '\n') | bytesEqual16(x, '\r') | bytesEqual16(x, '\x1a') |
                         bytesEqual16(x, '\0');
    if (hit != 0) return n + static_cast<std::size_t>(std::countr_zero(hit));
  }
  for (; n < room; ++n) {
    const char c = bytes[n];
    if (c == '\n' || c == '\r' || c == '\x1a' || c == '\0') break;
  }
  return n;
}

inline std::size_t wordLength16(const char* word, std::size_t left) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word));
  // Bytes 9 to 13 are those whose distance from a tab is at most 4.
  const __m128i fromTab = _mm_sub_epi8(x, _mm_set1_epi8('\t'));
  const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab);
  unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(controls)) | bytesEqual16(x, ' ');
  if (left < 16) ends |= ~0u << left;
  return ends == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(ends));
}

inline NameBytes nameBytes16(const char* bytes) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return NameBytes{bytesEqual16(x, '\x03') | bytesEqual16(x, '^') | bytesEqual16(x, '\0'),
                   bytesEqual16(x, '.'), bytesEqual16(x, ' ')};
}

#else

inline std::size_t textRun(const char* bytes, std::size_t room) {
  return textRunPlain(bytes, room);
}
inline std::size_t wordLength16(const char* word, std::size_t left) {
  return wordLength16Plain(word, left);
}
inline NameBytes nameBytes16(const char* bytes) { return nameBytes16Plain(bytes); }

#endif

}  // namespace dos::scan
