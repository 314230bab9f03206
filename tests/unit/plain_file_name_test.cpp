// plainFileName makes an entry's name in one pass (sixteen bytes at once
// for the usual form): it must give compactFileName(stripColourCodes(field))
// for every field.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bbs/text_fields.h"

namespace {

using qvb::bbs::compactFileName;
using qvb::bbs::plainFileName;
using qvb::bbs::stripColourCodes;

// A name field as a listing record holds it: the length byte, the text,
// and the rest of a 146-byte record after it.
std::string field(unsigned char length, const std::string& text) {
  std::string record(146, 'Z');
  record[0] = static_cast<char>(length);
  record.replace(1, text.size(), text);
  return record;
}

std::string viaPlain(const std::string& f) {
  std::string out = "left over";
  plainFileName(f, out);
  return out;
}

TEST(PlainFileName, SameAsStripThenCompact) {
  const std::string cases[] = {
      "README  .TXT",
      "FILE    .   ",
      "NAME.EXT",
      "A B     .ZIP",
      "  LEAD  .ZIP",
      "NODOT",
      "",
      ".",
      "..",
      "A.B.C",
      "AB.C D  ",
      "^1COL   .ZIP",
      "X\x03"
      "5Y.ARJ",
      std::string("NU\0L.ZIP", 8),
      "TRAIL^",
      "FIFTEEN.CHARSXY",
      "SIXTEEN.CHARSXYZ",
      "    .ZIP",
      "NAME    .",
      "A\t.B",
  };
  for (const std::string& text : cases) {
    for (std::size_t length : {text.size(), std::size_t{12}, std::size_t{0}, std::size_t{200}}) {
      const std::string f = field(static_cast<unsigned char>(length), text);
      SCOPED_TRACE("text '" + text + "' length " + std::to_string(length));
      EXPECT_EQ(viaPlain(f), compactFileName(stripColourCodes(f)));
    }
  }
}

TEST(PlainFileName, SameOnRandomFields) {
  std::mt19937 random(20261223);
  const std::string alphabet = "AB. ^\x03\t\x01z9";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 20, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    const std::string f = field(static_cast<unsigned char>(random() % 24), text);
    ASSERT_EQ(viaPlain(f), compactFileName(stripColourCodes(f))) << "text '" << text << "'";
  }
}

}  // namespace
