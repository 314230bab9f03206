// ASCII letter case, as DOS compares names: only a to z and A to Z fold.
// Every byte from 128 up is kept as it is, whatever the code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvb {

// Over char and, for the Windows host's names, wchar_t.
template <class Char>
constexpr Char upperAscii(Char c) {
  return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - 32) : c;
}
template <class Char>
constexpr Char lowerAscii(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c + 32) : c;
}
template <class Char>
constexpr bool isAsciiLetter(Char c) {
  return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

inline std::string upperAsciiCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

namespace detail {
template <class Char>
constexpr bool equalIgnoringCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}
}  // namespace detail

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return detail::equalIgnoringCase(a, b);
}
inline bool equalIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return detail::equalIgnoringCase(a, b);
}
inline bool startsWithIgnoringCase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && equalIgnoringCase(text.substr(0, head.size()), head);
}
inline bool endsWithIgnoringCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         equalIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace qvb
