/*
 * Holds the helpers that clean up text from BBS files to tables of input and expected output. Each
 * test walks its own table and shares no state with the others. Inputs with a NUL inside are built
 * with an explicit length, as a bare literal would end there.
 */
#include "bbs/text_fields.h"

#include <gtest/gtest.h>

using qvb::bbs::compactFileName;
using qvb::bbs::stripColourCodes;

// The first byte is the text's length, and 0x80 or 0xFF there gives an empty text. In the ^1Hello
// case the length 7 covers ^1 and Hello, and the introducer goes with its next byte.
TEST(StripColourCodes, Table) {
  struct Case {
    std::string field;
    std::string plain;
  } cases[] = {
      {std::string("\x00", 1) + "junk", ""},
      {"\x80"
       "abc",
       ""},
      {"\xFF"
       "abc",
       ""},
      {"\x07^1Hello", "Hello"},
      {"\x04\x03"
       "5Hi",
       "Hi"},
      {"\x03"
       "ab^",
       "ab"},  // an introducer at the end drops only itself
      {"\x05"
       "a^^bc",
       "abc"},  // '^' after '^' is the code's second byte
      {"\x03"
       "a\xB0"
       "b",
       "a\xB0"
       "b"},  // high bytes pass
      {std::string("\x04"
                   "ab\0c",
                   5),
       "ab"},  // the text ends at NUL
      {"\x09"
       "abc",
       "abc"},  // never past the record's end
  };
  for (const Case& c : cases) EXPECT_EQ(stripColourCodes(c.field), c.plain) << c.field;
}

// Before the dot every blank goes, after it only trailing ones. A name without a dot gains one.
TEST(CompactFileName, Table) {
  struct Case {
    const char* padded;
    const char* compact;
  } cases[] = {
      {"README  .TXT", "README.TXT"}, {"A B     .ZIP", "AB.ZIP"},
      {"FILE    .   ", "FILE."},      {"NAME.EXT", "NAME.EXT"},
      {"README", "README."},          {"", "."},
      {"AB  .C D ", "AB.C D"},        {"..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(compactFileName(c.padded), c.compact) << c.padded;
}

TEST(CutAtNewline, EndsAtTheFirstLineFeed) {
  struct Case {
    std::string line;
    std::string cut;
  } cases[] = {
      {"AREA1\n", "AREA1"}, {"AREA1", "AREA1"}, {"\n", ""}, {"A\nB\n", "A"}, {"", ""},
  };
  // Copied for each case because cutAtNewline shortens its argument in place.
  for (Case c : cases) {
    qvb::bbs::cutAtNewline(c.line);
    EXPECT_EQ(c.line, c.cut);
  }
}

TEST(FirstWord, AsPercentSReadsIt) {
  struct Case {
    std::string text;
    std::string word;
  } cases[] = {
      {"FOO.ZIP   12-01-91", "FOO.ZIP"},
      {"  FOO.ZIP", "FOO.ZIP"},
      {"\t\v\f\r\nFOO.ZIP\tdate", "FOO.ZIP"},
      {"FOO.ZIP\xA0X", "FOO.ZIP\xA0X"},  // high bytes belong to words
      {"", ""},
      {" \t ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(qvb::bbs::firstWord(c.text), c.word) << c.text;
}
