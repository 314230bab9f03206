// The fast form of readTextPieceCut for a reader's buffer of plain lines,
// the lines of a long duplicate list: each byte is looked at once, 64 at a
// time, and each line handed on in place. Beside it, readTextPieceCut is the
// plain form, which the tests hold it to and which takes every line this
// one leaves; built without the fast byte scans (-DQVB_SIMD=OFF), this one
// leaves them all.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/byte_scan.h"
#include "platform/dos.h"

namespace dos {

#if defined(QVB_SSE2_SCANS)
namespace detail {

// The bytes of 16 that are at most 26: the four special ones among them,
// and the odd control byte such as a tab, which the caller tells apart.
inline std::uint64_t lowBytes16(const char* at) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(26)), x)));
}

// A bit for each of the 64 bytes at `at` that may be a line feed, a
// carriage return, a Ctrl-Z or a NUL.
inline std::uint64_t lowBytes(const char* at) {
  return lowBytes16(at) | (lowBytes16(at + 16) << 16) | (lowBytes16(at + 32) << 32) |
         (lowBytes16(at + 48) << 48);
}

}  // namespace detail
#endif

// Hands `seen` each piece at the reader's place that readTextPieceCut would
// see in place: the plain bytes of a line of at most 126 of them, ending in
// a line feed or a carriage return and line feed, all within the buffer.
// Stops at the first line that is not so (or that runs past the buffer),
// which readTextPieceCut then takes. The piece may be read 16 bytes past
// its end.
template <typename Seen>
void forPlainLines(TextReader& r, Seen&& seen) {
#if defined(QVB_SSE2_SCANS)
  const char* buffer = r.buffer.data();
  const std::size_t end = r.end;
  std::size_t pos = r.pos;
  // The buffer in windows of 64 bytes from the reader's place, each byte
  // looked at once: every special byte in a window ends a line or stops.
  for (std::size_t base = pos; base < end; base += 64) {
    std::uint64_t specials;
    if (end - base >= 64) {
      specials = detail::lowBytes(buffer + base);
    } else {
      char tail[64];
      std::memset(tail, 'x', sizeof tail);
      std::memcpy(tail, buffer + base, end - base);
      specials = detail::lowBytes(tail);
    }
    // A line feed of the window before may stand first.
    if (pos > base) specials &= ~std::uint64_t{0} << (pos - base);
    while (specials != 0) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(specials));
      const char c = buffer[at];
      std::size_t after = 0;
      if (c == '\n') {
        after = at + 1;
      } else if (c == '\r' && at + 1 < end && buffer[at + 1] == '\n') {
        after = at + 2;
      } else if (c != '\r' && c != '\0' && c != '\x1a') {
        specials &= specials - 1;  // a tab or another plain control byte
        continue;
      }
      if (after == 0 || at - pos > 126) {
        base = end;  // done: the plain form takes this line
        break;
      }
      seen(std::string_view(buffer + pos, at - pos));
      pos = after;
      // The bits up to the line's end are done with.
      const std::size_t done = after - base;
      specials = done >= 64 ? 0 : specials & (~std::uint64_t{0} << done);
    }
    if (base >= end || base + 64 > pos + 127) break;  // or a line too long for one piece
  }
  if (pos != r.pos) r.pieceOpen = false;  // the last piece ended in a line feed
  r.pos = pos;
#else
  (void)r;
  (void)seen;
#endif
}

}  // namespace dos
