// DOS paths on a POSIX host: drive letters through QVB_DRIVE_X, both slashes,
// names found whatever their letter case, "FILE." for a name without
// extension.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/posix_internal.h"

namespace dos {
namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = foldAscii(c);
  return out;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string joinHost(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

FileIdentity identityFromStat(const struct stat& st) {
  FileIdentity id;
  id.valid = true;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.mtimeNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  id.ctimeSec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  id.ctimeNsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return id;
}

// Case-insensitive names: a hash of the name folded to lower case, taken
// without making a folded copy.
// A short multiply-add chain over the folded bytes, mixed at the end: the
// names of a file area are short.
std::uint64_t foldedHash(std::string_view name) {
  std::uint64_t h = 0;
  for (char c : name) h = h * 31 + static_cast<unsigned char>(foldAscii(c));
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

bool foldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

// One directory's entries, read once. `names` holds each entry as a flag
// byte, its length (a host name has at most 255 bytes), the name and a NUL;
// `slots` is an open-addressed table over the folded names, each slot the
// hash's top half and 1 + the offset of the first name in byte order among
// those that fold alike (0: empty).
constexpr char kNeedsStat = 1;     // a link or an entry of unknown type
constexpr char kCaseVariants = 2;  // other names fold to the same
struct DirListing {
  FileIdentity identity;
  bool settled = false;  // old enough that an equal identity proves it unchanged
  bool used = false;     // looked at since the last revalidation
  std::size_t count = 0;
  std::string names;
  std::vector<std::uint64_t> slots;
};

std::string_view nameAt(const DirListing& l, std::size_t offset) {
  return std::string_view(l.names.data() + offset + 2,
                          static_cast<unsigned char>(l.names[offset + 1]));
}

std::size_t entrySize(std::string_view name) { return name.size() + 3; }

std::uint64_t slotOf(std::uint64_t hash, std::size_t offset) {
  return (hash & 0xFFFFFFFF00000000ull) | (offset + 1);
}
std::size_t offsetIn(std::uint64_t slot) { return (slot & 0xFFFFFFFFull) - 1; }

// The offset of the entry that `name` folds to, or npos.
std::size_t findFolded(const DirListing& l, std::string_view name, std::uint64_t hash) {
  if (l.count == 0) return std::string::npos;
  const std::size_t mask = l.slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = l.slots[i];
    if (slot == 0) return std::string::npos;
    if ((slot >> 32) == (hash >> 32) && foldedEqual(nameAt(l, offsetIn(slot)), name)) {
      return offsetIn(slot);
    }
  }
}

std::size_t findFolded(const DirListing& l, std::string_view name) {
  return findFolded(l, name, foldedHash(name));
}

void indexListing(DirListing& l) {
  std::size_t size = 16;
  while (size < 2 * l.count) size *= 2;
  l.slots.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t off = 0; off < l.names.size();) {
    std::string_view name = nameAt(l, off);
    const std::uint64_t hash = foldedHash(name);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      std::uint64_t& slot = l.slots[i];
      if (slot == 0) {
        slot = slotOf(hash, off);
        break;
      }
      if (!foldedEqual(nameAt(l, offsetIn(slot)), name)) continue;
      l.names[offsetIn(slot)] |= kCaseVariants;
      l.names[off] |= kCaseVariants;
      if (name < nameAt(l, offsetIn(slot))) slot = slotOf(hash, off);
      break;
    }
    off += entrySize(name);
  }
}

// A large tree would otherwise keep every area's directories in memory.
constexpr std::size_t kCachedNamesMax = 200000;

// A directory prefix of DOS paths as resolved once: the host directory, the
// listings its lookups went through, and whether a component is missing.
struct ResolvedPrefix {
  bool cacheable = false;  // every component was answered by a listing
  bool missing = false;
  std::string hostDir;
  DirListing* dir = nullptr;  // the listing of hostDir itself
  std::vector<DirListing*> chain;
  std::uint64_t markedIn = 0;  // the chain is marked used in this epoch
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct DirectoryCache {
  bool enabled = false;
  std::size_t names = 0;
  std::unordered_map<std::string, DirListing, StringHash, std::equal_to<>> dirs;
  // Holds pointers into `dirs`: emptied whenever a listing goes.
  std::unordered_map<std::string, ResolvedPrefix, StringHash, std::equal_to<>> prefixes;
  // The two prefixes used last (an area's two directories), keyed by the
  // map's own keys: a comparison is cheaper than hashing the path.
  std::pair<std::string_view, ResolvedPrefix*> recent[2];
  std::uint64_t epoch = 1;  // one more at each revalidation
  std::string hashedName;   // the name the existence test hashed last
  std::uint64_t nameHash = 0;
};

// Asked for at every lookup: a plain object, not a function's static.
DirectoryCache theCache;
DirectoryCache& cache() { return theCache; }

void forgetPrefixes(DirectoryCache& c) {
  c.prefixes.clear();
  c.recent[0] = c.recent[1] = {};
}

void forgetAll(DirectoryCache& c) {
  forgetPrefixes(c);
  c.dirs.clear();
  c.names = 0;
}

// Reads a directory into a listing. False when it can't be read.
bool readListing(const std::string& dir, DirListing& listing) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  listing.identity = identityFromStat(st);
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const bool plain = e->d_type == DT_REG || e->d_type == DT_DIR;
    if (name.size() > 255) {  // no host name is that long: ask the host
      ::closedir(d);
      return false;
    }
    listing.names += plain ? '\0' : kNeedsStat;
    listing.names += static_cast<char>(name.size());
    listing.names += name;
    listing.names += '\0';
    ++listing.count;
  }
  ::closedir(d);
  listing.settled = identityIsSettled(listing.identity);
  indexListing(listing);
  return true;
}

DirListing* cachedListing(const std::string& dir) {
  DirectoryCache& c = cache();
  auto it = c.dirs.find(dir);
  if (it != c.dirs.end()) {
    it->second.used = true;
    return &it->second;
  }
  DirListing listing;
  if (!readListing(dir, listing)) return nullptr;
  // Over the limit the host is asked instead: listings in use stay valid.
  if (c.names + listing.count > kCachedNamesMax) return nullptr;
  c.names += listing.count;
  listing.used = true;
  return &c.dirs.emplace(dir, std::move(listing)).first->second;
}

// Unreadable: the directory could not be read (searchable but not listable,
// mode 0711), so whether it holds the name in another case can't be told.
enum class Lookup { Found, Missing, Unreadable };

// Finds `name` in a cached listing: as written first, then ignoring ASCII
// case (the first match in byte order). `actual` gets the name to use.
Lookup lookupCached(const DirListing& l, std::string_view name, std::string& actual) {
  actual.assign(name);
  std::size_t off = findFolded(l, name);
  if (off == std::string::npos) return Lookup::Missing;
  std::string_view first = nameAt(l, off);
  if (first == name) return Lookup::Found;
  if ((l.names[off] & kCaseVariants) != 0) {
    // Rare: several names differ only in case; the one as written wins.
    for (std::size_t o = 0; o < l.names.size();) {
      std::string_view n = nameAt(l, o);
      if (n == name) return Lookup::Found;
      o += entrySize(n);
    }
  }
  actual.assign(first);
  return Lookup::Found;
}

// Finds `name` in the host directory `dir`: as written first, then ignoring
// ASCII case (the first match in byte order). `actual` gets the name to use;
// `err` the host's error when the directory can't be read.
Lookup lookupName(const std::string& dir, std::string_view name, std::string& actual,
                  std::vector<DirListing*>* chain, int& err) {
  actual.assign(name);
  if (cache().enabled) {
    if (DirListing* listing = cachedListing(dir)) {
      if (chain != nullptr) chain->push_back(listing);
      return lookupCached(*listing, name, actual);
    }
  }
  struct stat st {};
  if (::lstat(joinHost(dir, name).c_str(), &st) == 0) return Lookup::Found;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    err = errno;
    return Lookup::Unreadable;
  }
  const std::string key = folded(name);
  bool found = false;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view candidate = e->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (candidate.size() != key.size() || folded(candidate) != key) continue;
    if (!found || candidate < std::string_view(actual)) actual.assign(candidate);
    found = true;
  }
  ::closedir(d);
  return found ? Lookup::Found : Lookup::Missing;
}

// Resolves the DOS components of `rest` below the host directory `base`.
// With `prefix`, `rest` is a directory part: records the listings used and
// whether each lookup had one. Returns 0, or the error of a directory that
// could not be read for a lookup (the path then names nothing known).
int resolveComponents(const std::string& base, std::string_view rest, std::string& hostPath,
                      bool& missing, ResolvedPrefix* prefix) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(rest[i])) ++i;
    std::size_t start = i;
    while (i < rest.size() && !isSeparator(rest[i])) ++i;
    if (i > start) parts.push_back(rest.substr(start, i - start));
  }
  hostPath = base;
  missing = false;
  std::string actual;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string_view part = parts[k];
    if (part == "." || part == "..") {
      hostPath = joinHost(hostPath, part);
      continue;
    }
    // DOS reads "FILE." as the file without extension. A prefix is a path's
    // directory part: its last component is no final one ("SUB.\A.B").
    if (prefix == nullptr && k + 1 == parts.size() && part.size() > 1 && part.back() == '.' &&
        part.find('.') == part.size() - 1) {
      part.remove_suffix(1);
    }
    if (missing) {
      hostPath = joinHost(hostPath, part);
      continue;
    }
    const std::size_t chained = prefix != nullptr ? prefix->chain.size() : 0;
    int err = 0;
    Lookup found = lookupName(hostPath, part, actual, prefix ? &prefix->chain : nullptr, err);
    if (found == Lookup::Missing) missing = true;
    // Only what a cached listing answered can be kept.
    if (prefix != nullptr && prefix->chain.size() == chained) prefix->cacheable = false;
    // The name as written is not there, and the directory can't say whether
    // it holds it in another case: "not there" would be a guess.
    if (found == Lookup::Unreadable) return err;
    hostPath = joinHost(hostPath, actual);
  }
  return 0;
}

// Splits a DOS path into its drive or root and the rest; false when the
// drive is not mapped.
bool splitBase(std::string_view dosPath, std::string& base, std::string_view& rest) {
  rest = dosPath;
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (rest.size() >= 2 && isLetter(rest[0]) && rest[1] == ':') {
    char letter = rest[0];
    if (letter >= 'a') letter = static_cast<char>(letter - 32);
    const std::string var = std::string("QVB_DRIVE_") + letter;
    const char* mapped = std::getenv(var.c_str());
    if (mapped == nullptr || *mapped == '\0') return false;
    base = mapped;
    rest.remove_prefix(2);
  } else if (!rest.empty() && isSeparator(rest[0])) {
    base = "/";
  } else {
    base = ".";
  }
  return true;
}

// The directory part of a DOS path (up to its last separator or drive
// colon) as resolved through the cache, resolved once between two
// revalidations.
const ResolvedPrefix& resolvedPrefix(std::string_view dirPart) {
  DirectoryCache& c = cache();
  ResolvedPrefix* found = nullptr;
  if (c.recent[0].second != nullptr && c.recent[0].first == dirPart) {
    found = c.recent[0].second;
  } else if (c.recent[1].second != nullptr && c.recent[1].first == dirPart) {
    found = c.recent[1].second;
    std::swap(c.recent[0], c.recent[1]);
  } else if (auto it = c.prefixes.find(dirPart); it != c.prefixes.end()) {
    found = &it->second;
    c.recent[1] = c.recent[0];
    c.recent[0] = {it->first, found};
  }
  if (found != nullptr) {
    if (found->markedIn != c.epoch) {
      for (DirListing* l : found->chain) l->used = true;
      found->markedIn = c.epoch;
    }
    return *found;
  }
  ResolvedPrefix p;
  std::string base;
  std::string_view rest;
  p.cacheable = true;
  if (!splitBase(dirPart, base, rest)) {
    p.missing = true;
  } else if (resolveComponents(base, rest, p.hostDir, p.missing, &p) != 0) {
    p.cacheable = false;  // the host gives the error
  }
  if (p.cacheable && !p.missing) {
    p.dir = cachedListing(p.hostDir);
    if (p.dir == nullptr) {
      p.cacheable = false;
    } else {
      p.chain.push_back(p.dir);
    }
  }
  p.markedIn = c.epoch;  // resolving it marked its listings
  auto it = c.prefixes.emplace(std::string(dirPart), std::move(p)).first;
  c.recent[1] = c.recent[0];
  c.recent[0] = {it->first, &it->second};
  return it->second;
}

enum class Presence { Yes, No, AskHost };

// The bytes after which a DOS path's file name starts: \ / and a drive's :.
constexpr std::array<bool, 256> kEndsDirectory = [] {
  std::array<bool, 256> t{};
  t['\\'] = t['/'] = t[':'] = true;
  return t;
}();

// The existence test through the cache: a lookup in the listing of the
// path's directory part (up to its last separator or drive colon), whose
// resolution is kept.
Presence cachedPresenceIn(std::string_view dirPart, std::string_view name) {
  if (name.empty() || name == "." || name == "..") return Presence::AskHost;
  if (name.size() > 1 && name.back() == '.' && name.find('.') == name.size() - 1) {
    name.remove_suffix(1);
  }
  const ResolvedPrefix& prefix = resolvedPrefix(dirPart);
  if (!prefix.cacheable) return Presence::AskHost;
  if (prefix.missing) return Presence::No;
  const DirListing* listing = prefix.dir;
  // A file is looked for in its area's two directories in turn: its name
  // is hashed once.
  DirectoryCache& c = cache();
  if (name != c.hashedName) {
    c.hashedName.assign(name);
    c.nameHash = foldedHash(name);
  }
  std::size_t off = findFolded(*listing, name, c.nameHash);
  if (off == std::string::npos) return Presence::No;
  // A link may lead nowhere: only the host can tell. Names that differ only
  // in case are rare: the host looks for the one as written first.
  if ((listing->names[off] & (kNeedsStat | kCaseVariants)) != 0) return Presence::AskHost;
  return Presence::Yes;
}

Presence cachedPresence(std::string_view dosPath) {
  std::size_t cut = dosPath.size();
  while (cut > 0 && !kEndsDirectory[static_cast<unsigned char>(dosPath[cut - 1])]) --cut;
  return cachedPresenceIn(dosPath.substr(0, cut), dosPath.substr(cut));
}

}  // namespace

int resolveInDirectory(const std::string& base, std::string_view rest, std::string& hostPath,
                       bool* knownMissing) {
  bool missing = false;
  const int err = resolveComponents(base, rest, hostPath, missing, nullptr);
  if (knownMissing != nullptr) *knownMissing = missing;
  return err;
}

int resolvePathImpl(std::string_view dosPath, PathKind kind, std::string& hostPath,
                    bool* knownMissing) {
  if (knownMissing != nullptr) *knownMissing = false;
  if (kind == PathKind::Formed && dosPath.size() > kFormedPathMax) return ENAMETOOLONG;
  // An empty name names no file, as on DOS, not the current directory.
  if (dosPath.empty()) return ENOENT;
  std::string base;
  std::string_view rest;
  if (!splitBase(dosPath, base, rest)) return ENOENT;
  return resolveInDirectory(base, rest, hostPath, knownMissing);
}

int resolvePath(std::string_view dosPath, PathKind kind, std::string& hostPath) {
  return resolvePathImpl(dosPath, kind, hostPath, nullptr);
}

bool exists(std::string_view dosPath, PathKind kind) {
  if (kind == PathKind::Formed && dosPath.size() > kFormedPathMax) return false;
  if (cache().enabled) {
    Presence p = cachedPresence(dosPath);
    if (p != Presence::AskHost) return p == Presence::Yes;
  }
  std::string host;
  bool missing = false;
  if (resolvePathImpl(dosPath, kind, host, &missing) != 0 || missing) return false;
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0;
}

int directoryError(std::string_view dosPath, PathKind kind) {
  std::string host;
  bool missing = false;
  if (int err = resolvePathImpl(dosPath, kind, host, &missing); err != 0) return err;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string unmappedDriveVariable(std::string_view dosPath) {
  std::string base;
  std::string_view rest;
  if (splitBase(dosPath, base, rest)) return {};
  char letter = dosPath[0];
  if (letter >= 'a') letter = static_cast<char>(letter - 32);
  return std::string("QVB_DRIVE_") + letter;
}

bool directoryWritable(std::string_view dosPath) {
  std::string host;
  if (resolvePath(dosPath, PathKind::AsGiven, host) != 0) return false;
  return ::access(host.c_str(), W_OK | X_OK) == 0;
}

bool existsIn(std::string_view directory, std::string_view name, PathKind kind) {
  if (kind == PathKind::Formed && directory.size() + name.size() > kFormedPathMax) return false;
  // The joined path splits where the directory ends only when the directory
  // ends in a separator (or is empty) and the name holds none.
  const bool splitsThere =
      (directory.empty() || kEndsDirectory[static_cast<unsigned char>(directory.back())]) &&
      std::none_of(name.begin(), name.end(),
                   [](char c) { return kEndsDirectory[static_cast<unsigned char>(c)]; });
  if (cache().enabled && splitsThere) {
    Presence p = cachedPresenceIn(directory, name);
    if (p != Presence::AskHost) return p == Presence::Yes;
  }
  std::string path;
  path.reserve(directory.size() + name.size());
  path.append(directory).append(name);
  return exists(path, kind);
}

FileIdentity identityOf(std::string_view dosPath, PathKind kind) {
  std::string host;
  if (resolvePath(dosPath, kind, host) != 0) return {};
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return {};
  return identityFromStat(st);
}

FileIdentity identityOfDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return identityFromStat(st);
}

bool identityIsSettled(const FileIdentity& id) {
  if (!id.valid) return true;  // nothing there: a new file gets a new identity
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Wider than the coarsest tick of a file system's timestamps (FAT's 2 s).
  constexpr std::int64_t kTickNs = 2'000'000'000;
  const std::int64_t mtime = id.mtimeSec * 1'000'000'000 + id.mtimeNsec;
  const std::int64_t ctime = id.ctimeSec * 1'000'000'000 + id.ctimeNsec;
  return std::max(mtime, ctime) <
         static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec - kTickNs;
}

void setDirectoryCaching(bool on) {
  cache().enabled = on;
  forgetAll(cache());
}

void revalidateDirectoryCache() {
  DirectoryCache& c = cache();
  ++c.epoch;
  bool dropped = false;
  for (auto it = c.dirs.begin(); it != c.dirs.end();) {
    DirListing& l = it->second;
    // A listing not looked at lately is read again when needed: checking
    // every directory a big BBS has would cost more than that.
    struct stat st {};
    bool keep = l.used && l.settled && ::stat(it->first.c_str(), &st) == 0 &&
                identityFromStat(st) == l.identity;
    if (keep) {
      l.used = false;
      ++it;
      continue;
    }
    c.names -= l.count;
    it = c.dirs.erase(it);
    dropped = true;
  }
  if (dropped) forgetPrefixes(c);
}

void removeFileAnyCase(std::string_view name) {
  DIR* d = ::opendir(".");
  if (d == nullptr) return;
  const std::string key = folded(name);
  std::vector<std::string> doomed;
  while (struct dirent* e = ::readdir(d)) {
    if (folded(e->d_name) != key) continue;
    struct stat st {};
    if (::lstat(e->d_name, &st) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) doomed.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& n : doomed) ::unlink(n.c_str());
  // The current directory changed: a cached view of it, under any name, is
  // stale.
  struct stat here {};
  if (doomed.empty() || ::stat(".", &here) != 0) return;
  DirectoryCache& c = cache();
  for (auto it = c.dirs.begin(); it != c.dirs.end();) {
    if (it->second.identity.device == static_cast<std::uint64_t>(here.st_dev) &&
        it->second.identity.inode == static_cast<std::uint64_t>(here.st_ino)) {
      c.names -= it->second.count;
      it = c.dirs.erase(it);
      forgetPrefixes(c);
    } else {
      ++it;
    }
  }
}

}  // namespace dos
