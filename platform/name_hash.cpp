#include "platform/name_hash.h"

#include <cstring>

#include "platform/dos.h"

namespace dos {
namespace {

std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Up to eight bytes as a little-endian word, zero past their end.
std::uint64_t load(const char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, count < 8 ? count : 8);
  return word;
}

template <bool kFold>
std::uint64_t hashWords(const HashKey& key, std::string_view bytes) {
  const auto prepare = [](std::uint64_t word) { return kFold ? foldAsciiWord(word) : word; };
  std::uint64_t h = key.k[0] ^ (bytes.size() * 0x9E3779B97F4A7C15ull);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  do {
    const std::uint64_t lo = prepare(load(p, left));
    const std::uint64_t hi = left > 8 ? prepare(load(p + 8, left - 8)) : 0;
    h = mum(lo ^ key.k[1], hi ^ h);
    const std::size_t step = left < 16 ? left : 16;
    p += step;
    left -= step;
  } while (left > 0);
  return mum(h ^ key.k[2], key.k[3]);
}

}  // namespace

HashKey hashKeyFromSeed(std::uint64_t seed) {
  HashKey key;
  for (std::uint64_t& k : key.k) k = splitMix(seed);
  return key;
}

const HashKey& runHashKey() {
  static const HashKey key = hashKeyFromSeed(systemEntropy());
  return key;
}

std::uint64_t hashBytes(const HashKey& key, std::string_view bytes) {
  return hashWords<false>(key, bytes);
}

std::uint64_t hashFolded(const HashKey& key, std::string_view bytes) {
  return hashWords<true>(key, bytes);
}

std::uint64_t foldAsciiWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  // Each byte below 0x80, less its top bit, plus a bias sets that top bit
  // when the byte is at least the bound; no carry crosses into the next.
  const std::uint64_t low7 = w & ~kHigh;
  const std::uint64_t atLeastA = low7 + kOnes * (0x80 - 'A');
  const std::uint64_t pastZ = low7 + kOnes * (0x80 - 'Z' - 1);
  const std::uint64_t upper = atLeastA & ~pastZ & ~w & kHigh;
  return w | (upper >> 2);  // 0x80 >> 2 is the case bit 0x20
}

}  // namespace dos
