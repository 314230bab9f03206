// The set of short names against std::unordered_set, on random names and
// on names that all fall into one slot.
#include "hatch/short_name_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using qvb::hatch::makeShortName;
using qvb::hatch::nameOf;
using qvb::hatch::ShortName;
using qvb::hatch::ShortNameSet;

ShortName packed(const std::string& name) {
  ShortName p;
  EXPECT_TRUE(makeShortName(name, p)) << name;
  return p;
}

// Inserts and looks up `names` in turn (each name inserted once, then again)
// and holds every answer to a reference table of name to place.
void holdToReference(ShortNameSet& set, const std::vector<std::string>& names,
                     const std::vector<std::string>& absent) {
  std::unordered_map<std::string, std::size_t> reference;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    auto it = reference.find(name);
    const std::size_t expected = it == reference.end() ? reference.size() : it->second;
    ASSERT_EQ(set.find(packed(name)) == ShortNameSet::kNotThere, it == reference.end()) << name;
    ASSERT_EQ(set.insert(packed(name)), expected) << name;
    reference.emplace(name, expected);
    // Now and then every name so far, present and absent.
    if (i % 997 == 0) {
      for (const auto& [n, place] : reference) ASSERT_EQ(set.find(packed(n)), place) << n;
      for (const std::string& n : absent) {
        ASSERT_EQ(set.find(packed(n)) == ShortNameSet::kNotThere, reference.count(n) == 0) << n;
      }
    }
  }
  ASSERT_EQ(set.size(), reference.size());
  for (const auto& [n, place] : reference) {
    std::string back;
    nameOf(set.at(place), back);
    ASSERT_EQ(back, n);
  }
}

TEST(ShortNameSet, RandomNamesAsAnUnorderedSetHasThem) {
  std::mt19937_64 rng(3);
  std::vector<std::string> names, absent;
  for (int i = 0; i < 60000; ++i) {
    std::string name(1 + rng() % qvb::hatch::kShortNameMax, '\0');
    for (char& c : name) c = static_cast<char>(rng() % 4 == 0 ? rng() & 0xFF : 'A' + rng() % 4);
    (i % 10 == 0 ? absent : names).push_back(name);
  }
  ShortNameSet set;
  holdToReference(set, names, absent);
}

// Against a key known to the one who chose the names: every name lands in
// the first slot of the table's final size, and the answers still hold.
TEST(ShortNameSet, NamesInOneSlotAreStillTold) {
  const dos::HashKey known = dos::hashKeyFromSeed(0);
  std::vector<std::string> names, absent;
  for (int i = 0; names.size() + absent.size() < 1500; ++i) {
    const std::string name = "F" + std::to_string(10000000 + i);
    const ShortName p = packed(name);
    if ((dos::hashPair(known, p.lo, p.hi) & 1023) != 0) continue;
    (names.size() % 8 == 7 ? absent : names).push_back(name);
  }
  ShortNameSet set(known);
  holdToReference(set, names, absent);
}

TEST(ShortNameSet, PacksOneToThirteenBytes) {
  ShortName p;
  EXPECT_FALSE(makeShortName("", p));
  EXPECT_FALSE(makeShortName("ABCDEFGHIJKLMN", p));
  for (std::size_t length = 1; length <= qvb::hatch::kShortNameMax; ++length) {
    const std::string name = std::string("ABCDEFGHIJKL\xFF", length);
    ASSERT_TRUE(makeShortName(name, p));
    std::string back;
    nameOf(p, back);
    EXPECT_EQ(back, name);
    // A name and the same with a byte more are two names.
    if (length < qvb::hatch::kShortNameMax) {
      ShortName longer;
      ASSERT_TRUE(makeShortName(name + '\0', longer));
      EXPECT_NE(longer, p);
    }
  }
}

}  // namespace
