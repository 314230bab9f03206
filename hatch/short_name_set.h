// A set of short names: each a listing's compact file name of at most 13
// bytes, packed into two words, with a place number given in the order the
// names came. Open addressing over a keyed hash, four bytes a slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/name_hash.h"

namespace qvb::hatch {

// A name from a listing field of 12 characters compacts to at most 13.
constexpr std::size_t kShortNameMax = 13;

// The bytes in order from the low byte of `lo`, zero padding, and the
// length in the top byte of `hi` (all zero: no name).
struct ShortName {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool operator==(const ShortName&) const = default;
};

// False when `name` is empty or longer than kShortNameMax.
bool makeShortName(std::string_view name, ShortName& packed);
// The name packed (little-endian bytes, as makeShortName packs them).
void nameOf(const ShortName& packed, std::string& name);

struct ShortNameSet {
  static constexpr std::size_t kNotThere = ~std::size_t{0};

  explicit ShortNameSet(const dos::HashKey& key = dos::runHashKey())
      : key_(key), filterKeys_{key.k[2] | 1, key.k[3] | 1} {}

  // The place of `name`, or kNotThere. Most names looked up in a long list
  // are not there: a bit of a small filter, one multiply away, says so
  // first.
  std::size_t find(const ShortName& name) const {
    return mayHold(name) ? findInTable(name) : kNotThere;
  }
  // The place of `name`, added when it is new.
  std::size_t insert(const ShortName& name);
  // False when no name of eight bytes or more begins with these eight (as
  // they stand in memory): a line of a list whose first eight bytes are no
  // blank or control byte is turned away on them alone.
  bool mayBeginWith(std::uint64_t firstEight) const { return prefixes().mayBeginWith(firstEight); }
  // The same test apart from the set, for a loop that the compiler can't
  // prove leaves the set alone: valid until the set changes.
  struct Prefixes {
    const std::uint64_t* bits;
    std::uint64_t key;
    unsigned shift;
    bool mayBeginWith(std::uint64_t firstEight) const {
      const std::uint64_t bit = (firstEight * key) >> shift;
      return (bits[bit >> 6] >> (bit & 63)) & 1;
    }
  };
  Prefixes prefixes() const { return {prefixFilter_.data(), filterKeys_[1], filterShift_}; }
  std::size_t size() const { return names_.size(); }
  // Room for `count` names without growing.
  void reserve(std::size_t count);
  const ShortName& at(std::size_t place) const { return names_[place]; }
  void clear();

 private:
  std::uint64_t filterBit(const ShortName& name) const {
    return ((name.lo * filterKeys_[0]) ^ (name.hi * filterKeys_[1])) >> filterShift_;
  }
  bool mayHold(const ShortName& name) const {
    const std::uint64_t bit = filterBit(name);
    return (filter_[bit >> 6] >> (bit & 63)) & 1;
  }
  std::size_t findInTable(const ShortName& name) const;
  std::uint32_t& slotFor(const ShortName& name, std::uint64_t hash);
  void rebuild(std::size_t slots);
  void addToFilters(const ShortName& name);

  dos::HashKey key_;
  std::uint64_t filterKeys_[2];
  std::vector<ShortName> names_;      // each once, by place
  std::vector<std::uint32_t> slots_;  // a tag from the hash | 1 + place; 0 is empty
  // At least 32 bits a name: one in some forty other names passes.
  std::vector<std::uint64_t> filter_ = std::vector<std::uint64_t>(1, 0);
  std::vector<std::uint64_t> prefixFilter_ = std::vector<std::uint64_t>(1, 0);
  unsigned filterShift_ = 58;
};

}  // namespace qvb::hatch
