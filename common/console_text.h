// The console notation: escape sequences and code page 437 glyph bytes.
#pragma once

#include <string>
#include <string_view>

namespace qvb::text {

inline constexpr std::string_view kEsc = "\x1b";

// Code page 437 glyphs, as the bytes the console shows them for.
inline constexpr std::string_view kRightGuillemet = "\xAF";  // »
inline constexpr std::string_view kLeftGuillemet = "\xAE";   // «
inline constexpr std::string_view kLine = "\xC4";            // ─
inline constexpr std::string_view kLowerHalf = "\xDC";       // ▄
inline constexpr std::string_view kFullBlock = "\xDB";       // █
inline constexpr std::string_view kLightShade = "\xB0";      // ░
inline constexpr std::string_view kMediumShade = "\xB1";     // ▒
inline constexpr std::string_view kDarkShade = "\xB2";       // ▓

// ESC[<codes>m: set colours.
inline std::string colour(std::string_view codes) {
  return std::string(kEsc) + "[" + std::string(codes) + "m";
}
// ESC[<n>C: cursor n columns right.
inline std::string right(int columns) {
  return std::string(kEsc) + "[" + std::to_string(columns) + "C";
}
// ESC[A: cursor one line up.
inline std::string up() { return std::string(kEsc) + "[A"; }

inline std::string repeat(std::string_view glyph, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += glyph;
  return out;
}

}  // namespace qvb::text
