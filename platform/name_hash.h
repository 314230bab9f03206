// Hashes for the tables over names that outside input fills: the words of
// duplicate lists, the entries of directories, the areas of UPLOADS.DAT.
// Uploaders choose file names, and a fixed hash can be searched offline for
// names that all land in one slot; these are keyed once per run from the
// system's entropy, and every byte of a name reaches every bit.
#pragma once

#include <cstdint>
#include <string_view>

namespace dos {

struct HashKey {
  std::uint64_t k[4] = {};
};

// The run's key, drawn from the system's entropy at its first use.
const HashKey& runHashKey();
// The key a seed gives (the tests' fixed keys; seed 0 is the unseeded form).
HashKey hashKeyFromSeed(std::uint64_t seed);

// The 128-bit product folded to 64 bits: each bit of the result depends on
// every bit of both words.
inline std::uint64_t mum(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// A short name packed into two words (see hatch/short_name_set.h). Inline:
// every line of every duplicate list is hashed.
inline std::uint64_t hashPair(const HashKey& key, std::uint64_t lo, std::uint64_t hi) {
  return mum(mum(lo ^ key.k[0], hi ^ key.k[1]) ^ key.k[2], key.k[3]);
}
// Every byte of `bytes`, eight at a time.
std::uint64_t hashBytes(const HashKey& key, std::string_view bytes);
// hashBytes of `bytes` with the letters A to Z taken as a to z, without a
// folded copy.
std::uint64_t hashFolded(const HashKey& key, std::string_view bytes);

// Eight bytes at once with A to Z turned into a to z and every other byte
// kept (the fast form of qvb::lowerAscii, which the tests hold it to).
std::uint64_t foldAsciiWord(std::uint64_t eightBytes);

}  // namespace dos
