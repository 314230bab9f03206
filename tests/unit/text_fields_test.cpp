#include "bbs/text_fields.h"

#include <gtest/gtest.h>

using qvb::bbs::compactFileName;
using qvb::bbs::stripColourCodes;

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
