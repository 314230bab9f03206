// DOS paths on a POSIX host: drive letters through QVB_DRIVE_X, both slashes,
// names found whatever their letter case, "FILE." for a name without
// extension.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
  return id;
}

// One directory's entries, read once: names as they are, and for each name
// folded to lower case the first real name in byte order.
struct DirListing {
  FileIdentity identity;
  std::unordered_set<std::string> names;
  std::unordered_map<std::string, std::string> byFolded;
};

// A large tree would otherwise keep every area's directories in memory.
constexpr std::size_t kCachedNamesMax = 200000;

struct DirectoryCache {
  bool enabled = false;
  std::size_t names = 0;
  std::unordered_map<std::string, DirListing> dirs;
};

DirectoryCache& cache() {
  static DirectoryCache c;
  return c;
}

// Reads a directory into a listing. False when it can't be read.
bool readListing(const std::string& dir, DirListing& listing) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  listing.identity = identityFromStat(st);
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string key = folded(name);
    auto [it, inserted] = listing.byFolded.emplace(key, name);
    if (!inserted && name < it->second) it->second = name;
    listing.names.insert(std::move(name));
  }
  ::closedir(d);
  return true;
}

const DirListing* cachedListing(const std::string& dir) {
  DirectoryCache& c = cache();
  auto it = c.dirs.find(dir);
  if (it != c.dirs.end()) return &it->second;
  DirListing listing;
  if (!readListing(dir, listing)) return nullptr;
  if (c.names + listing.names.size() > kCachedNamesMax) {
    c.dirs.clear();
    c.names = 0;
  }
  c.names += listing.names.size();
  return &c.dirs.emplace(dir, std::move(listing)).first->second;
}

enum class Lookup { Found, Missing, Unknown };

// Finds `name` in the host directory `dir`: as written first, then ignoring
// ASCII case (the first match in byte order). `actual` gets the name to use.
Lookup lookupName(const std::string& dir, std::string_view name, std::string& actual) {
  actual.assign(name);
  if (cache().enabled) {
    const DirListing* listing = cachedListing(dir);
    if (listing == nullptr) return Lookup::Unknown;
    if (listing->names.count(actual) != 0) return Lookup::Found;
    auto it = listing->byFolded.find(folded(name));
    if (it == listing->byFolded.end()) return Lookup::Missing;
    actual = it->second;
    return Lookup::Found;
  }
  struct stat st {};
  if (::lstat(joinHost(dir, name).c_str(), &st) == 0) return Lookup::Found;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Lookup::Unknown;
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

}  // namespace

int resolveInDirectory(const std::string& base, std::string_view rest, std::string& hostPath,
                       bool* knownMissing) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(rest[i])) ++i;
    std::size_t start = i;
    while (i < rest.size() && !isSeparator(rest[i])) ++i;
    if (i > start) parts.push_back(rest.substr(start, i - start));
  }
  hostPath = base;
  bool missing = false;
  std::string actual;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string_view part = parts[k];
    if (part == "." || part == "..") {
      hostPath = joinHost(hostPath, part);
      continue;
    }
    // DOS reads "FILE." as the file without extension.
    if (k + 1 == parts.size() && part.size() > 1 && part.back() == '.' &&
        part.find('.') == part.size() - 1) {
      part.remove_suffix(1);
    }
    if (missing) {
      hostPath = joinHost(hostPath, part);
      continue;
    }
    if (lookupName(hostPath, part, actual) == Lookup::Missing) missing = true;
    hostPath = joinHost(hostPath, actual);
  }
  if (knownMissing != nullptr) *knownMissing = missing;
  return 0;
}

int resolvePathImpl(std::string_view dosPath, PathKind kind, std::string& hostPath,
                    bool* knownMissing) {
  if (knownMissing != nullptr) *knownMissing = false;
  if (kind == PathKind::Formed && dosPath.size() > kFormedPathMax) return ENAMETOOLONG;
  std::string base;
  std::string_view rest = dosPath;
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (rest.size() >= 2 && isLetter(rest[0]) && rest[1] == ':') {
    char letter = rest[0];
    if (letter >= 'a') letter = static_cast<char>(letter - 32);
    const std::string var = std::string("QVB_DRIVE_") + letter;
    const char* mapped = std::getenv(var.c_str());
    if (mapped == nullptr || *mapped == '\0') return ENOENT;
    base = mapped;
    rest.remove_prefix(2);
  } else if (!rest.empty() && isSeparator(rest[0])) {
    base = "/";
  } else {
    base = ".";
  }
  return resolveInDirectory(base, rest, hostPath, knownMissing);
}

int resolvePath(std::string_view dosPath, PathKind kind, std::string& hostPath) {
  return resolvePathImpl(dosPath, kind, hostPath, nullptr);
}

bool exists(std::string_view dosPath, PathKind kind) {
  std::string host;
  bool missing = false;
  if (resolvePathImpl(dosPath, kind, host, &missing) != 0 || missing) return false;
  // A cached lookup that found every component has answered already.
  if (cache().enabled && !dosPath.empty() && !isSeparator(dosPath.back())) {
    std::size_t slash = host.rfind('/');
    if (slash != std::string::npos) {
      std::string dir = slash == 0 ? "/" : host.substr(0, slash);
      if (cache().dirs.count(dir) != 0) return true;
    }
  }
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0;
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

void setDirectoryCaching(bool on) {
  cache().enabled = on;
  cache().dirs.clear();
  cache().names = 0;
}

void revalidateDirectoryCache() {
  DirectoryCache& c = cache();
  for (auto it = c.dirs.begin(); it != c.dirs.end();) {
    struct stat st {};
    if (::stat(it->first.c_str(), &st) == 0 && identityFromStat(st) == it->second.identity) {
      ++it;
      continue;
    }
    c.names -= it->second.names.size();
    it = c.dirs.erase(it);
  }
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
  // The current directory changed; a cached view of it is stale.
  revalidateDirectoryCache();
}

}  // namespace dos
