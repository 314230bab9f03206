#include "common/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/host_neutral.h"

namespace {

// Only a to z and A to Z fold: the bytes around them and every byte from
// 128 up (the code page's accented letters among them) stay as they are.
TEST(Ascii, OnlyTheAsciiLettersFold) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool lower = b >= 'a' && b <= 'z';
    const bool upper = b >= 'A' && b <= 'Z';
    EXPECT_EQ(qvb::upperAscii(c), lower ? static_cast<char>(b - 32) : c) << b;
    EXPECT_EQ(qvb::lowerAscii(c), upper ? static_cast<char>(b + 32) : c) << b;
    EXPECT_EQ(qvb::isAsciiLetter(c), lower || upper) << b;
  }
  EXPECT_EQ(qvb::upperAscii(L'\u00e4'), L'\u00e4');
  EXPECT_EQ(qvb::upperAscii(L'q'), L'Q');
}

TEST(Ascii, CaselessComparisons) {
  struct Case {
    std::string_view a, b;
    bool equal, starts, ends;  // a equals b; a starts with b; a ends with b
  } cases[] = {
      {"readme.txt", "README.TXT", true, true, true},
      {"\x84XY", "\x8exy", false, false, false},  // CP437 a-umlaut and A-umlaut are no pair
      {"STOPDUP C:\\DUPES", "stopdup", false, true, false},
      {"TOOL.exe", ".EXE", false, false, true},
      {"EXE", ".EXE", false, false, false},
      {"", "", true, true, true},
      {"@", "`", false, false, false},  // the bytes beside A and a
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qvb::equalIgnoringCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(qvb::startsWithIgnoringCase(c.a, c.b), c.starts) << c.a << " " << c.b;
    EXPECT_EQ(qvb::endsWithIgnoringCase(c.a, c.b), c.ends) << c.a << " " << c.b;
  }
  EXPECT_TRUE(qvb::equalIgnoringCase(std::wstring_view(L"Cafe.zip"), L"CAFE.ZIP"));
  EXPECT_EQ(qvb::upperAsciiCopy("c:\\dupes\\\xe1"), "C:\\DUPES\\\xe1");
}

// "FILE." is FILE; a name with another dot, or only a dot, keeps it.
TEST(Ascii, FinalDotOfANameWithoutExtension) {
  EXPECT_EQ(dos::withoutFinalDot("FILE."), "FILE");
  EXPECT_EQ(dos::withoutFinalDot("FILE.ZIP."), "FILE.ZIP.");
  EXPECT_EQ(dos::withoutFinalDot("."), ".");
  EXPECT_EQ(dos::withoutFinalDot(".."), "..");
  EXPECT_EQ(dos::withoutFinalDot(std::wstring_view(L"FILE.")), L"FILE");
}

}  // namespace
