#include "platform/posix/dir_cache.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "common/ascii.h"
#include "platform/host_neutral.h"
#include "platform/name_hash.h"
#include "platform/posix/posix_internal.h"

namespace dos::dircache {

// A slot: the high half of the name's hash, a mask of the positions of its
// upper-case letters, and flags. 0 is an empty slot, kTombstone one whose
// name went.
constexpr std::uint64_t kOccupied = 1;
constexpr std::uint64_t kVariants = 2;  // other names fold to the same
// Where the letters in upper case are: the mask tells (names of at most 24
// characters), there are none, or only the host can tell.
constexpr std::uint64_t kSpellingShift = 2;
constexpr std::uint64_t kSpelling = 3 << kSpellingShift;
constexpr std::uint64_t kMasked = 0 << kSpellingShift;
constexpr std::uint64_t kUnknown = 1 << kSpellingShift;
constexpr std::uint64_t kTombstone = 2;
constexpr std::size_t kMaskedMax = 24;
constexpr unsigned kMaskShift = 8;
constexpr std::uint64_t kFingerprint = 0xFFFFFFFF00000000ull;

struct Listing {
  std::string path;
  FileSnapshot snapshot;
  int watch = -1;  // the inotify watch, or none
  bool stale = false;
  std::uint64_t checkedIn = 0;  // the epoch it was last known current in
  std::uint64_t usedIn = 0;
  std::size_t count = 0;
  std::size_t tombstones = 0;
  std::vector<std::uint64_t> slots;
};

namespace {

// A directory taking this many bytes holds some thousands of names, on the
// usual file systems.
constexpr off_t kLooksLargeBytes = 64 * 1024;

// All listings together keep at most this much, less what is in use.
constexpr std::size_t kBudgetBytes = std::size_t{8} << 20;

struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    return static_cast<std::size_t>(hashBytes(runHashKey(), s));
  }
};
template <typename T>
using PathMap = std::unordered_map<std::string, T, PathHash, std::equal_to<>>;

struct Cache {
  DirectoryCaching mode = DirectoryCaching::Off;
  std::size_t watchFrom = kWatchedFrom;
  HashKey key;
  std::uint64_t epoch = 1;
  PathMap<Listing> listings;
  std::size_t bytes = 0;
  int notifications = -1;  // the inotify descriptor; -2 when the system has none
  std::unordered_map<int, std::vector<Listing*>> byWatch;
  PathMap<Resolved> resolved;
  // The two used last (an area's two directories), keyed by the map's own
  // keys and compared before the map is asked.
  std::pair<std::string_view, Resolved*> recent[2];
  bool recording = false;
  std::vector<Listing*> recorded;
  bool ending = false;  // the program's exit handlers run
};

// Asked for at every lookup: a plain object, not a function's static.
Cache theCache;

// --- one listing's table ---------------------------------------------------

std::uint64_t spellingOf(std::string_view name) {
  std::uint64_t upper = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] >= 'A' && name[i] <= 'Z') {
      if (i >= kMaskedMax) return kUnknown;
      upper |= std::uint64_t{1} << i;
    }
  }
  return kMasked | (upper << kMaskShift);
}

std::uint64_t maskOf(std::uint64_t slot) { return (slot >> kMaskShift) & 0xFFFFFF; }

// The name that a slot's spelling gives to `name`'s folded form.
std::string spelled(std::uint64_t slot, std::string_view name) {
  std::string out(name);
  const std::uint64_t upper = maskOf(slot);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = qvb::lowerAscii(out[i]);
    if (i < kMaskedMax && (upper >> i) & 1) out[i] = qvb::upperAscii(out[i]);
  }
  return out;
}

std::size_t homeOf(std::uint64_t hash, std::size_t size) {
  return static_cast<std::size_t>(((hash & 0xFFFFFFFFull) * size) >> 32);
}

// The slot holding `hash`'s fingerprint, or the size when none does.
std::size_t slotOf(const Listing& l, std::uint64_t hash) {
  const std::size_t size = l.slots.size();
  const std::uint64_t print = hash & kFingerprint;
  for (std::size_t i = homeOf(hash, size);; i = i + 1 == size ? 0 : i + 1) {
    const std::uint64_t slot = l.slots[i];
    if (slot == 0) return size;
    if ((slot & kOccupied) != 0 && (slot & kFingerprint) == print) return i;
  }
}

// Adds a name, given by its hash and spelling. Among names that fold alike
// the slot keeps the first in byte order: at the first place where two
// spellings differ, the one with the upper-case letter is first.
void addName(Listing& l, std::uint64_t hash, std::uint64_t spelling) {
  const std::size_t size = l.slots.size();
  const std::uint64_t print = hash & kFingerprint;
  std::size_t free = size;
  for (std::size_t i = homeOf(hash, size);; i = i + 1 == size ? 0 : i + 1) {
    std::uint64_t& slot = l.slots[i];
    if (slot == kTombstone) {
      if (free == size) free = i;
      continue;
    }
    if (slot == 0) {
      if (free != size) {
        --l.tombstones;
        i = free;
      }
      l.slots[i] = print | spelling | kOccupied;
      ++l.count;
      return;
    }
    if ((slot & kFingerprint) != print) continue;
    if ((slot & ~kVariants) == (print | spelling | kOccupied)) return;  // the same name again
    const std::uint64_t was = slot & kSpelling;
    if (was == kUnknown || spelling == kUnknown) {
      slot = print | kUnknown | kVariants | kOccupied;
      return;
    }
    const std::uint64_t differ = maskOf(slot) ^ maskOf(spelling);
    const bool earlier = (maskOf(spelling) >> std::countr_zero(differ)) & 1;
    slot = earlier ? (print | spelling | kVariants | kOccupied) : (slot | kVariants);
    return;
  }
}

// Room for a name more, tombstones counted: a search must end at an empty
// slot.
bool hasRoom(const Listing& l) { return 4 * (l.count + l.tombstones + 1) <= 3 * l.slots.size(); }

// --- reading and watching ----------------------------------------------------

constexpr std::uint32_t kWatchEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The file systems whose every change goes through this system's kernel,
// which reports it: not a network's or a user-space one, which other
// machines or processes change unseen.
bool notifiesEveryChange(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x4D44:      // msdos, vfat
    case 0x2011BAB0:  // exfat
    case 0x7366746E:  // ntfs3
    case 0xF2F52010:  // f2fs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x2FC12FC1:  // zfs
    case 0x794C7630:  // overlay
      return true;
    default:
      return false;
  }
}

void unwatch(Listing& l) {
  Cache& c = theCache;
  if (l.watch < 0) return;
  auto it = c.byWatch.find(l.watch);
  if (it != c.byWatch.end()) {
    std::erase(it->second, &l);
    if (it->second.empty()) {
      ::inotify_rm_watch(c.notifications, l.watch);
      c.byWatch.erase(it);
    }
  }
  l.watch = -1;
}

// The system takes down the watches of a descriptor closed at exit only
// after every reader of marks is done, some 15 ms; removed one by one
// before, they go at once. The listings stay, checked by their identity,
// and what is read from now on is not watched.
void dropWatches() {
  theCache.ending = true;
  for (auto& entry : theCache.listings) unwatch(entry.second);
}

int notificationsFd() {
  Cache& c = theCache;
  if (c.notifications == -1) {
    c.notifications = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (c.notifications < 0) c.notifications = -2;
    // After the program's own clean-up, which still reads through the
    // watched listings: a BBS directory of 5,000 names is not read again.
    if (c.notifications >= 0) atPlatformExit(dropWatches);
  }
  return c.notifications;
}

// Watches the directory at the listing's path when it is still the one of
// `seen`; false when it isn't or can't be watched.
bool watch(Listing& l, const FileIdentity& seen) {
  Cache& c = theCache;
  const int wd = ::inotify_add_watch(c.notifications, l.path.c_str(), kWatchEvents);
  struct stat st {};
  if (wd >= 0 && ::stat(l.path.c_str(), &st) == 0 && identityFromStat(st) == seen) {
    l.watch = wd;
    c.byWatch[wd].push_back(&l);
    return true;
  }
  if (wd >= 0 && c.byWatch.count(wd) == 0) ::inotify_rm_watch(c.notifications, wd);
  return false;
}

// Reads the directory into the listing. False (with errno) when it can't.
bool readListing(Listing& l) {
  Cache& c = theCache;
  // A listing read again keeps its watch: what changed since is reported
  // and applied again, which changes nothing.
  DIR* d = ::opendir(l.path.c_str());
  if (d == nullptr) {
    const int err = errno;
    unwatch(l);
    errno = err;
    return false;
  }
  const int fd = ::dirfd(d);
  // The path may lead to another directory now: the watch is of the old.
  if (l.watch >= 0) {
    const FileIdentity now = identityOfDescriptor(fd);
    if (!now.valid || now.device != l.snapshot.identity.device ||
        now.inode != l.snapshot.identity.inode) {
      unwatch(l);
    }
  }
  const bool watching = l.watch < 0 && c.mode == DirectoryCaching::Watched && !c.ending &&
                        notifiesEveryChange(fd) && notificationsFd() >= 0;
  // A directory that looks large (by the bytes it takes) is watched before
  // it is read: no change after the watch goes unreported, and one made
  // during the read is applied again, which changes nothing.
  struct stat before {};
  if (watching && c.watchFrom > 0 && ::fstat(fd, &before) == 0 &&
      before.st_size >= kLooksLargeBytes) {
    watch(l, identityFromStat(before));
  }
  std::vector<std::uint64_t> hashes;
  std::vector<std::uint32_t> spellings;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    hashes.push_back(hashFolded(c.key, name));
    spellings.push_back(static_cast<std::uint32_t>(spellingOf(name)));
  }
  // A read that failed part way (an I/O error, a network file system) is
  // no listing: the names it missed would count as not there.
  if (errno != 0) {
    const int err = errno;
    ::closedir(d);
    unwatch(l);
    errno = err;
    return false;
  }
  const FileIdentity read = identityOfDescriptor(fd);
  l.snapshot = snapshotAfterRead(read);
  // Only a large directory is watched: a small one costs less to check by
  // its identity and read again. One found large only now is
  // watched now: a change made in between shows in its identity, one within
  // a timestamp tick in its not being settled, and then it is read again.
  bool readAgain = false;
  if (watching && l.watch < 0 && hashes.size() >= c.watchFrom && watch(l, read)) {
    readAgain = !l.snapshot.settled;
  }
  ::closedir(d);
  c.bytes -= l.slots.size() * sizeof(std::uint64_t);
  // A third empty: a search that finds nothing ends soon; what HATCH adds
  // later fits.
  l.slots.assign(std::max<std::size_t>(16, hashes.size() * 8 / 5 + 1), 0);
  l.slots.shrink_to_fit();
  c.bytes += l.slots.size() * sizeof(std::uint64_t);
  l.count = l.tombstones = 0;
  for (std::size_t i = 0; i < hashes.size(); ++i) addName(l, hashes[i], spellings[i]);
  l.stale = readAgain;
  l.checkedIn = c.epoch;
  return true;
}

void forgetResolved() {
  Cache& c = theCache;
  c.resolved.clear();
  c.recent[0] = c.recent[1] = {};
}

void erase(PathMap<Listing>::iterator it) {
  Cache& c = theCache;
  unwatch(it->second);
  c.bytes -= it->second.slots.size() * sizeof(std::uint64_t);
  c.listings.erase(it);
  forgetResolved();
}

// Over the budget, the listings not used in this epoch go, the longest
// unused first; those in use stay, whatever their size.
void evict() {
  Cache& c = theCache;
  while (c.bytes > kBudgetBytes) {
    auto oldest = c.listings.end();
    for (auto it = c.listings.begin(); it != c.listings.end(); ++it) {
      if (it->second.usedIn == c.epoch) continue;
      if (oldest == c.listings.end() || it->second.usedIn < oldest->second.usedIn) oldest = it;
    }
    if (oldest == c.listings.end()) return;
    erase(oldest);
  }
}

// The listing and every one below it (through a directory or a link of
// that name) may now name another directory.
void staleFrom(const std::string& path) {
  for (auto& [key, l] : theCache.listings) {
    if (key.compare(0, path.size(), path) == 0 &&
        (key.size() == path.size() || key[path.size()] == '/')) {
      l.stale = true;
    }
  }
}

void applyEvent(Listing& l, const struct inotify_event& e) {
  if ((e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
    // The watch is no longer of the directory at the listing's path.
    unwatch(l);
    staleFrom(l.path);
    return;
  }
  if (e.len == 0) return;
  const std::string_view name(e.name);
  const std::uint64_t hash = hashFolded(theCache.key, name);
  if ((e.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
    if (!hasRoom(l)) {
      l.stale = true;
      return;
    }
    addName(l, hash, spellingOf(name));
  }
  if ((e.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
    noteRemoved(l, name);
    staleFrom(joinHost(l.path, name));
  }
}

constexpr std::size_t kLongestEvent = sizeof(struct inotify_event) + NAME_MAX + 1;

// Applies what the system reported since last asked.
void applyNotifications() {
  Cache& c = theCache;
  if (c.notifications < 0 || c.byWatch.empty()) return;
  alignas(struct inotify_event) char buffer[16384];
  bool changed = false;
  for (bool more = true; more;) {
    const ssize_t got = ::read(c.notifications, buffer, sizeof buffer);
    if (got <= 0) break;
    // A read hands as many whole events as fit: room left for the longest
    // one means that none was waiting (most reads after a HATCH run hold
    // an event or two).
    more = sizeof buffer - static_cast<std::size_t>(got) < kLongestEvent;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      changed = true;
      if ((e->mask & IN_Q_OVERFLOW) != 0) {
        for (auto& entry : c.listings) {
          if (entry.second.watch >= 0) entry.second.stale = true;
        }
        continue;
      }
      auto it = c.byWatch.find(e->wd);
      if (it == c.byWatch.end()) continue;
      const std::vector<Listing*> watchers = it->second;
      for (Listing* l : watchers) applyEvent(*l, *e);
    }
  }
  if (changed) forgetResolved();
}

// Whether the listing still holds, checked once an epoch (or, with `now`,
// at once): a directory without notifications by its identity; a watched
// one by whether its path still leads to it, which no event of its own
// tells (a link renamed over, a mount, a directory above it moved).
bool current(Listing& l, bool now) {
  if (l.stale) return false;
  if (l.checkedIn == theCache.epoch && !now) return true;
  struct stat st {};
  const FileIdentity seen =
      ::stat(l.path.c_str(), &st) == 0 ? identityFromStat(st) : FileIdentity{};
  const FileIdentity& then = l.snapshot.identity;
  const bool holds = l.watch >= 0
                         ? seen.valid && seen.device == then.device && seen.inode == then.inode
                         : unchangedSince(l.snapshot, seen);
  if (!holds) {
    l.stale = true;
    return false;
  }
  l.checkedIn = theCache.epoch;
  return true;
}

}  // namespace

void setMode(DirectoryCaching mode, std::size_t watchFrom) {
  Cache& c = theCache;
  c.watchFrom = watchFrom;
  while (!c.listings.empty()) erase(c.listings.begin());
  // The notifications' descriptor is kept, emptied of what its removed
  // watches reported: the system takes some milliseconds to close one that
  // had watches, which a test or fuzz target changing the mode for every
  // input would pay each time.
  if (c.notifications >= 0) {
    alignas(struct inotify_event) char buffer[4096];
    while (::read(c.notifications, buffer, sizeof buffer) > 0) {
    }
  }
  c.mode = mode;
  c.key = runHashKey();
}

bool enabled() { return theCache.mode != DirectoryCaching::Off; }

void revalidate() {
  ++theCache.epoch;
  applyNotifications();
}

Listing* listingOf(const std::string& dir, bool now) {
  Cache& c = theCache;
  if (now) applyNotifications();
  auto it = c.listings.find(dir);
  if (it != c.listings.end() && !current(it->second, now)) {
    forgetResolved();
    if (!readListing(it->second)) {
      erase(it);
      it = c.listings.end();
      return nullptr;
    }
  }
  if (it == c.listings.end()) {
    Listing fresh;
    fresh.path = dir;
    it = c.listings.emplace(dir, std::move(fresh)).first;
    if (!readListing(it->second)) {
      const int err = errno;
      erase(it);
      errno = err;
      return nullptr;
    }
    it->second.usedIn = c.epoch;
    evict();
  }
  Listing* l = &it->second;
  l->usedIn = c.epoch;
  if (c.recording) c.recorded.push_back(l);
  return l;
}

Listing* knownListing(const std::string& dir) {
  Cache& c = theCache;
  auto it = c.listings.find(dir);
  if (it == c.listings.end() || !current(it->second, false)) return nullptr;
  Listing& l = it->second;
  l.usedIn = c.epoch;
  if (c.recording) c.recorded.push_back(&l);
  return &l;
}

std::uint64_t nameHash(std::string_view name) { return hashFolded(theCache.key, name); }

Answer find(const Listing& l, std::string_view name, std::uint64_t hash, std::string& actual) {
  const std::size_t i = slotOf(l, hash);
  if (i == l.slots.size()) return Answer::Missing;
  const std::uint64_t slot = l.slots[i];
  struct stat st {};
  if ((slot & kVariants) != 0) {
    // Several names fold alike: the one as written wins when it is there.
    if (::lstat(joinHost(l.path, name).c_str(), &st) == 0) {
      actual.assign(name);
      return Answer::Found;
    }
  }
  if ((slot & kSpelling) == kUnknown) return Answer::AskHost;
  actual = spelled(slot, name);
  if (actual == name && (slot & kVariants) == 0) return Answer::Found;
  if (actual != name && ::lstat(joinHost(l.path, actual).c_str(), &st) == 0) return Answer::Found;
  return Answer::AskHost;
}

bool namesFolding(const Listing& l, std::string_view name, std::vector<std::string>& names) {
  names.clear();
  const std::size_t i = slotOf(l, hashFolded(theCache.key, name));
  if (i == l.slots.size()) return true;
  const std::uint64_t slot = l.slots[i];
  if ((slot & (kVariants | kSpelling)) != kMasked) return false;
  names.push_back(spelled(slot, name));
  return true;
}

void noteRemoved(Listing& l, std::string_view name) {
  const std::size_t i = slotOf(l, hashFolded(theCache.key, name));
  if (i == l.slots.size()) return;
  const std::uint64_t slot = l.slots[i];
  // One of several that fold alike: which stay only a new read tells.
  if ((slot & (kVariants | kSpelling)) != kMasked) {
    l.stale = true;
    return;
  }
  if (spelled(slot, name) != name) return;  // another name's, which stays
  l.slots[i] = kTombstone;
  --l.count;
  ++l.tombstones;
  forgetResolved();
}

const Resolved* findResolved(std::string_view dosDirPart) {
  Cache& c = theCache;
  Resolved* found = nullptr;
  if (c.recent[0].second != nullptr && c.recent[0].first == dosDirPart) {
    found = c.recent[0].second;
  } else if (c.recent[1].second != nullptr && c.recent[1].first == dosDirPart) {
    found = c.recent[1].second;
    std::swap(c.recent[0], c.recent[1]);
  } else if (auto it = c.resolved.find(dosDirPart); it != c.resolved.end()) {
    found = &it->second;
    c.recent[1] = c.recent[0];
    c.recent[0] = {it->first, found};
  }
  if (found == nullptr || found->checkedIn == c.epoch) return found;
  // A name there as written is what each lookup gives first: when every
  // component was, the last directory found as it was at its path shows
  // the whole path still leads there, whatever else changed on the way.
  if (found->asWritten && current(*found->listing, false)) {
    for (Listing* l : found->through) l->usedIn = c.epoch;
    found->checkedIn = c.epoch;
    return found;
  }
  for (Listing* l : found->through) {
    if (!current(*l, false)) {
      forgetResolved();
      return nullptr;
    }
    l->usedIn = c.epoch;
  }
  found->checkedIn = c.epoch;
  return found;
}

const Resolved& keepResolved(std::string_view dosDirPart, Resolved resolved) {
  Cache& c = theCache;
  resolved.checkedIn = c.epoch;
  auto it = c.resolved.insert_or_assign(std::string(dosDirPart), std::move(resolved)).first;
  c.recent[1] = c.recent[0];
  c.recent[0] = {it->first, &it->second};
  return it->second;
}

void startRecording() {
  theCache.recording = true;
  theCache.recorded.clear();
}

std::vector<Listing*> stopRecording() {
  theCache.recording = false;
  return std::move(theCache.recorded);
}

}  // namespace dos::dircache

namespace dos {

void setDirectoryCaching(DirectoryCaching mode, std::size_t watchFrom) {
  dircache::setMode(mode, watchFrom);
}
void revalidateDirectoryCache() { dircache::revalidate(); }

}  // namespace dos
