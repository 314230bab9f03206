/*
 * Packs short names into two words and finds each one's place by open addressing with linear
 * probing. Lookup and insertion must walk the slots alike, from the same keyed hash, or a stored
 * name would be missed. The names by place are the source: slots and both filters derive from
 * them, so a rebuild can make them anew at another size.
 */
#include "hatch/short_name_set.h"

#include <cstring>

namespace qvb::hatch {
namespace {

// A slot's top byte is a tag from the hash, which spares a look at the name
// for most other names; the rest is 1 + the name's place.
constexpr unsigned kPlaceBits = 24;
constexpr std::uint32_t kPlaceMask = (std::uint32_t{1} << kPlaceBits) - 1;

std::uint32_t tagOf(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> 56) << kPlaceBits;
}

}  // namespace

bool makeShortName(std::string_view name, ShortName& packed) {
  if (name.empty() || name.size() > kShortNameMax) return false;
  std::uint64_t lo = 0;
  // The thirteenth byte ends at bit 39 of `hi`, so the length in the top byte never meets a name
  // byte.
  std::uint64_t hi = static_cast<std::uint64_t>(name.size()) << 56;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(name[i]));
    if (i < 8) {
      lo |= byte << (8 * i);
    } else {
      hi |= byte << (8 * (i - 8));
    }
  }
  packed = ShortName{lo, hi};
  return true;
}

void nameOf(const ShortName& packed, std::string& name) {
  char bytes[16];
  std::memcpy(bytes, &packed.lo, 8);
  std::memcpy(bytes + 8, &packed.hi, 8);
  name.assign(bytes, static_cast<std::size_t>(packed.hi >> 56));
}

std::size_t ShortNameSet::findInTable(const ShortName& name) const {
  if (slots_.empty()) return kNotThere;
  const std::uint64_t hash = dos::hashPair(key_, name.lo, name.hi);
  const std::uint32_t tag = tagOf(hash);
  const std::size_t mask = slots_.size() - 1;
  // Low hash bits choose the start and the top eight make the tag. The walk ends because the table
  // is at most half full, so an empty slot always comes.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return kNotThere;
    const std::size_t place = (slot & kPlaceMask) - 1;
    if ((slot & ~kPlaceMask) == tag && names_[place] == name) return place;
  }
}

std::uint32_t& ShortNameSet::slotFor(const ShortName& name, std::uint64_t hash) {
  const std::uint32_t tag = tagOf(hash);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    std::uint32_t& slot = slots_[i];
    if (slot == 0) return slot;
    if ((slot & ~kPlaceMask) == tag && names_[(slot & kPlaceMask) - 1] == name) return slot;
  }
}

// `slots` must be a power of two, as the probes mask with it less one. For 64 slots, `bits` is 10:
// 1024 filter bits in 16 words, and a shift of 54.
void ShortNameSet::rebuild(std::size_t slots) {
  slots_.assign(slots, 0);
  // Sixteen filter bits a slot: at least 32 a name.
  unsigned bits = 6;
  while ((std::size_t{1} << bits) < 16 * slots) ++bits;
  filter_.assign((std::size_t{1} << bits) / 64, 0);
  prefixFilter_.assign(filter_.size(), 0);
  filterShift_ = 64 - bits;
  for (std::size_t place = 0; place < names_.size(); ++place) {
    const std::uint64_t hash = dos::hashPair(key_, names_[place].lo, names_[place].hi);
    slotFor(names_[place], hash) = tagOf(hash) | static_cast<std::uint32_t>(place + 1);
    addToFilters(names_[place]);
  }
}

void ShortNameSet::addToFilters(const ShortName& name) {
  const std::uint64_t bit = filterBit(name);
  filter_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  // A shorter name has padding in `lo`, so its eight bytes are not all name bytes and it stays out
  // of this filter.
  if ((name.hi >> 56) >= 8) {
    const std::uint64_t first = (name.lo * filterKeys_[1]) >> filterShift_;
    prefixFilter_[first >> 6] |= std::uint64_t{1} << (first & 63);
  }
}

void ShortNameSet::reserve(std::size_t count) {
  // At most half full: a missing name ends its search soon.
  std::size_t size = slots_.empty() ? 64 : slots_.size();
  while (size < 2 * count) size *= 2;
  names_.reserve(count);
  if (size != slots_.size()) rebuild(size);
}

std::size_t ShortNameSet::insert(const ShortName& name) {
  // Growth comes before the slot is sought: a rebuild would leave the reference below dangling.
  if (2 * (names_.size() + 1) > slots_.size()) reserve(names_.size() + 1);
  const std::uint64_t hash = dos::hashPair(key_, name.lo, name.hi);
  std::uint32_t& slot = slotFor(name, hash);
  if (slot != 0) return (slot & kPlaceMask) - 1;
  // One more name would carry 1 + place into the tag bits. A name already held has returned its
  // place above.
  if (names_.size() == kPlaceMask) return kNotThere;  // 16 million names: no room
  names_.push_back(name);
  slot = tagOf(hash) | static_cast<std::uint32_t>(names_.size());
  addToFilters(name);
  return names_.size() - 1;
}

void ShortNameSet::clear() {
  // The memory stays for the next names.
  names_.clear();
  slots_.clear();
  // One zero word with a shift of 58 keeps each bit number within 0 to 63, so lookups end at the
  // filter.
  filter_.assign(1, 0);
  prefixFilter_.assign(1, 0);
  filterShift_ = 58;
}

}  // namespace qvb::hatch
