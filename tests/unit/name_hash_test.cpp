// The hashes over names: keyed per run, every byte counted, and the folded
// form the same as hashing the folded bytes.
#include "platform/name_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "hatch/short_name_set.h"

namespace {

std::string randomName(std::mt19937_64& rng, std::size_t maxLength) {
  std::string s(rng() % (maxLength + 1), '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::string folded(std::string s) {
  for (char& c : s) c = qvb::lowerAscii(c);
  return s;
}

// The eight-at-once folding against the byte-by-byte one: every byte value
// at every place of the word, among random neighbours.
TEST(NameHash, WordFoldingIsByteFolding) {
  std::mt19937_64 rng(7);
  for (int value = 0; value < 256; ++value) {
    for (int place = 0; place < 8; ++place) {
      char bytes[8];
      for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
      bytes[place] = static_cast<char>(value);
      std::uint64_t word = 0;
      std::memcpy(&word, bytes, 8);
      const std::uint64_t fast = dos::foldAsciiWord(word);
      for (char& b : bytes) b = qvb::lowerAscii(b);
      std::uint64_t plain = 0;
      std::memcpy(&plain, bytes, 8);
      ASSERT_EQ(fast, plain) << "byte " << value << " at " << place;
    }
  }
}

TEST(NameHash, FoldedHashIsTheHashOfTheFoldedBytes) {
  const dos::HashKey& key = dos::runHashKey();
  std::mt19937_64 rng(11);
  for (int i = 0; i < 5000; ++i) {
    const std::string s = randomName(rng, 40);
    ASSERT_EQ(dos::hashFolded(key, s), dos::hashBytes(key, folded(s)));
  }
  EXPECT_EQ(dos::hashFolded(key, "ReadMe.TXT"), dos::hashFolded(key, "README.txt"));
  EXPECT_NE(dos::hashFolded(key, "README.TXT"), dos::hashBytes(key, "README.TXT"));
}

// Any one byte changed, at any place of a name up to 40 bytes, and a name
// one byte longer (a zero byte) all give another hash.
TEST(NameHash, EveryByteCounts) {
  const dos::HashKey& key = dos::runHashKey();
  std::mt19937_64 rng(13);
  for (int i = 0; i < 500; ++i) {
    std::string s = randomName(rng, 40);
    const std::uint64_t h = dos::hashBytes(key, s);
    for (std::size_t at = 0; at < s.size(); ++at) {
      std::string t = s;
      t[at] = static_cast<char>(t[at] ^ (1 << (rng() % 8)));
      ASSERT_NE(dos::hashBytes(key, t), h) << "byte " << at << " of " << s.size();
    }
    ASSERT_NE(dos::hashBytes(key, s + '\0'), h);
  }
}

// Names an uploader could find offline against a fixed key: 200 that all
// land in the first of 1,024 slots of a table hashed with the unseeded key,
// for the short names' hash and for the directories' folded one. Under the
// run's key they spread as any names do.
TEST(NameHash, NamesCollidingUnderTheUnseededKeySpreadUnderTheRunKey) {
  constexpr std::uint64_t kSlots = 1024;
  using Hash = std::uint64_t (*)(const dos::HashKey&, const std::string&);
  const Hash hashes[] = {
      [](const dos::HashKey& key, const std::string& name) {
        qvb::hatch::ShortName p;
        qvb::hatch::makeShortName(name, p);
        return dos::hashPair(key, p.lo, p.hi);
      },
      [](const dos::HashKey& key, const std::string& name) { return dos::hashFolded(key, name); },
  };
  const dos::HashKey unseeded = dos::hashKeyFromSeed(0);
  for (Hash hash : hashes) {
    std::vector<std::string> colliding;
    for (int i = 0; colliding.size() < 200; ++i) {
      std::string name = "X" + std::to_string(1000000 + i) + ".ZIP";
      if ((hash(unseeded, name) & (kSlots - 1)) == 0) colliding.push_back(name);
    }
    std::vector<int> perSlot(kSlots);
    for (const std::string& name : colliding)
      ++perSlot[hash(dos::runHashKey(), name) & (kSlots - 1)];
    // 200 names in 1,024 slots: nine in one slot has odds below one in 10^9.
    EXPECT_LE(*std::max_element(perSlot.begin(), perSlot.end()), 8);
  }
}

}  // namespace
