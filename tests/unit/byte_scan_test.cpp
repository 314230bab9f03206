// The byte scans' fast forms give what their plain forms give, on every
// byte value at every place of the sixteen and on random runs dense with
// the bytes each one looks for. (Built with -DQVB_SIMD=OFF the two are the
// same code, and the expected values below still hold them.)
#include "platform/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace dos::scan;

TEST(ByteScan, EveryByteAtEveryPlace) {
  for (int value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < 16; ++at) {
      std::string bytes(32, 'A');
      bytes[at] = static_cast<char>(value);
      const char c = bytes[at];
      SCOPED_TRACE("byte " + std::to_string(value) + " at " + std::to_string(at));
      const bool stop = c == '\n' || c == '\r' || c == '\x1a' || c == '\0';
      EXPECT_EQ(textRun(bytes.data(), bytes.size()), stop ? at : bytes.size());
      EXPECT_EQ(textRun(bytes.data(), bytes.size()), textRunPlain(bytes.data(), bytes.size()));
      const bool white = c == ' ' || (c >= '\t' && c <= '\r');
      EXPECT_EQ(wordLength16(bytes.data(), bytes.size()), white ? at : 16);
      const NameBytes found = nameBytes16(bytes.data());
      EXPECT_EQ(found, nameBytes16Plain(bytes.data()));
      EXPECT_EQ(found.stops, c == '\x03' || c == '^' || c == '\0' ? 1u << at : 0u);
      EXPECT_EQ(found.dots, c == '.' ? 1u << at : 0u);
      EXPECT_EQ(found.blanks, c == ' ' ? 1u << at : 0u);
    }
  }
}

TEST(ByteScan, SameAsPlainOnRandomRuns) {
  std::mt19937 random(20261224);
  const std::string alphabet = "AZ. ^\x03\t\n\r\x0b\x0c\x1a\x1b\x08\x0e\x80\xff";
  for (int round = 0; round < 20000; ++round) {
    // Room for the 16 bytes read whatever the length asked for.
    std::string bytes(48, 'x');
    const std::size_t size = random() % 40;
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = random() % 4 == 0 ? alphabet[random() % alphabet.size()] : 'N';
    }
    const char* p = bytes.data();
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(textRun(p, size), textRunPlain(p, size));
    for (std::size_t left = 0; left <= 20; ++left) {
      ASSERT_EQ(wordLength16(p, left), wordLength16Plain(p, left)) << "left " << left;
    }
    ASSERT_EQ(nameBytes16(p), nameBytes16Plain(p));
  }
}

}  // namespace
