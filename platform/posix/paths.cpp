// DOS paths on a POSIX host: drive letters through QVB_DRIVE_X, both slashes,
// names found whatever their letter case, "FILE." for a name without
// extension. A path is split into its components, each is looked up in the
// directory it names a name of, and the lookups ask the directory cache
// (dir_cache.h) when it is on.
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
#include <unordered_set>
#include <vector>

#include "common/ascii.h"
#include "platform/dos.h"
#include "platform/host_neutral.h"
#include "platform/name_hash.h"
#include "platform/posix/dir_cache.h"
#include "platform/posix/posix_internal.h"

namespace dos {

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

namespace {

// The paths identityOf remembers as spelt as on disk: a few for each area.
constexpr std::size_t kAsWrittenKept = 64;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Unreadable: the directory could not be read (searchable but not listable,
// mode 0711), so whether it holds the name in another case can't be told.
enum class Lookup { Found, Missing, Unreadable };

// The host's own answer: the name as written, else the directory read for
// the first name in byte order that equals it ignoring ASCII case.
Lookup lookupOnHost(const std::string& dir, std::string_view name, std::string& actual, int& err) {
  actual.assign(name);
  struct stat st {};
  if (::lstat(joinHost(dir, name).c_str(), &st) == 0) return Lookup::Found;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    err = errno;
    return Lookup::Unreadable;
  }
  bool found = false;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view candidate = e->d_name;
    if (candidate == "." || candidate == ".." || !qvb::equalIgnoringCase(candidate, name)) continue;
    if (!found || candidate < std::string_view(actual)) actual.assign(candidate);
    found = true;
  }
  // A read that failed part way may have missed the name.
  err = errno;
  ::closedir(d);
  if (err != 0) return Lookup::Unreadable;
  return found ? Lookup::Found : Lookup::Missing;
}

// Finds `name` in the host directory `dir`, as lookupOnHost does, through
// the directory's listing when the cache is on and the listing can tell.
// `byListing` says whether it did. With `asWrittenFirst`, a listing that
// no longer holds is read again only when the name is not there as written:
// a directory that changes all the time (/tmp, say) is then not read again
// for every lookup of a name in it.
Lookup lookupName(const std::string& dir, std::string_view name, std::string& actual, int& err,
                  bool& byListing, bool asWrittenFirst) {
  byListing = false;
  if (dircache::enabled()) {
    const dircache::Listing* listing = dircache::knownListing(dir);
    struct stat st {};
    if (listing == nullptr && asWrittenFirst && ::lstat(joinHost(dir, name).c_str(), &st) == 0) {
      actual.assign(name);
      return Lookup::Found;
    }
    if (listing == nullptr) listing = dircache::listingOf(dir);
    if (listing != nullptr) {
      switch (dircache::find(*listing, name, dircache::nameHash(name), actual)) {
        case dircache::Answer::Found:
          byListing = true;
          return Lookup::Found;
        case dircache::Answer::Missing:
          byListing = true;
          actual.assign(name);
          return Lookup::Missing;
        case dircache::Answer::AskHost:
          break;
      }
    }
  }
  return lookupOnHost(dir, name, actual, err);
}

std::vector<std::string_view> componentsOf(std::string_view rest) {
  std::vector<std::string_view> parts;
  for (std::size_t i = 0; i < rest.size();) {
    while (i < rest.size() && isSeparator(rest[i])) ++i;
    const std::size_t start = i;
    while (i < rest.size() && !isSeparator(rest[i])) ++i;
    if (i > start) parts.push_back(rest.substr(start, i - start));
  }
  return parts;
}

// What resolving the components of a path gave.
struct Resolution {
  std::string hostPath;
  bool missing = false;    // a component is not there: the path names nothing
  bool byListings = true;  // every lookup was answered by a cached listing
  bool asWritten = true;   // every component was there as written
};

// Resolves the DOS components of `rest` below the host directory `base`.
// Of a path's directory part (`directoryPart`), the last component is no
// file name ("SUB.\A.B"). Returns 0, or the error of a directory that could
// not be read for a lookup (the path then names nothing known).
int resolveComponents(const std::string& base, std::string_view rest, bool directoryPart,
                      Resolution& out) {
  const std::vector<std::string_view> parts = componentsOf(rest);
  out.hostPath = base;
  std::string actual;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string_view part = parts[k];
    if (part == "." || part == "..") {
      out.hostPath = joinHost(out.hostPath, part);
      out.asWritten = false;
      continue;
    }
    if (!directoryPart && k + 1 == parts.size()) part = withoutFinalDot(part);
    if (out.missing) {
      out.hostPath = joinHost(out.hostPath, part);
      continue;
    }
    int err = 0;
    bool byListing = false;
    // A directory part's resolution is kept, its listings checked in later
    // epochs: each lookup goes through a listing.
    const Lookup found = lookupName(out.hostPath, part, actual, err, byListing, !directoryPart);
    out.byListings = out.byListings && byListing;
    // The name as written is not there, and the directory can't say whether
    // it holds it in another case: "not there" would be a guess.
    if (found == Lookup::Unreadable) return err;
    if (found == Lookup::Missing) out.missing = true;
    out.asWritten = out.asWritten && !out.missing && actual == part;
    out.hostPath = joinHost(out.hostPath, actual);
  }
  return 0;
}

// Splits a DOS path into its drive or root and the rest; false when the
// drive is not mapped.
bool splitBase(std::string_view dosPath, std::string& base, std::string_view& rest) {
  rest = dosPath;
  if (rest.size() >= 2 && qvb::isAsciiLetter(rest[0]) && rest[1] == ':') {
    const std::string var = std::string("QVB_DRIVE_") + qvb::upperAscii(rest[0]);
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
// colon) as resolved, kept by the cache until a directory it went through
// changes.
const dircache::Resolved& resolvedDirectory(std::string_view dirPart) {
  if (const dircache::Resolved* kept = dircache::findResolved(dirPart)) return *kept;
  dircache::Resolved r;
  std::string base;
  std::string_view rest;
  dircache::startRecording();
  if (!splitBase(dirPart, base, rest)) {
    r.cacheable = r.missing = true;
  } else {
    Resolution resolution;
    const int err = resolveComponents(base, rest, true, resolution);
    r.hostDir = std::move(resolution.hostPath);
    r.missing = resolution.missing;
    r.cacheable = err == 0 && resolution.byListings;
    if (r.cacheable && !r.missing) {
      r.listing = dircache::listingOf(r.hostDir);
      r.cacheable = r.listing != nullptr;
      r.asWritten = resolution.asWritten && r.listing != nullptr;
    }
  }
  r.through = dircache::stopRecording();
  return dircache::keepResolved(dirPart, std::move(r));
}

enum class Presence { Yes, No, AskHost };

// The bytes after which a DOS path's file name starts: \ / and a drive's :.
constexpr std::array<bool, 256> kEndsDirectory = [] {
  std::array<bool, 256> t{};
  t['\\'] = t['/'] = t[':'] = true;
  return t;
}();

// The existence test through the cache: a lookup in the listing of the
// path's directory part, whose resolution is kept.
Presence cachedPresenceIn(std::string_view dirPart, std::string_view name) {
  if (name.empty() || name == "." || name == "..") return Presence::AskHost;
  name = withoutFinalDot(name);
  const dircache::Resolved& dir = resolvedDirectory(dirPart);
  if (!dir.cacheable) return Presence::AskHost;
  if (dir.missing) return Presence::No;
  // A file is looked for in its area's two directories in turn: its name is
  // hashed once.
  static std::string hashedName;
  static std::uint64_t hash = 0;
  if (name != hashedName) {
    hashedName.assign(name);
    hash = dircache::nameHash(name);
  }
  std::string actual;
  switch (dircache::find(*dir.listing, name, hash, actual)) {
    case dircache::Answer::Missing:
      return Presence::No;
    case dircache::Answer::AskHost:
      return Presence::AskHost;
    case dircache::Answer::Found:
      break;
  }
  // The listing holds the name; the host says whether it leads anywhere (a
  // link may not) and confirms what a fingerprint found.
  struct stat st {};
  return ::stat(joinHost(dir.hostDir, actual).c_str(), &st) == 0 ? Presence::Yes : Presence::No;
}

Presence cachedPresence(std::string_view dosPath) {
  std::size_t cut = dosPath.size();
  while (cut > 0 && !kEndsDirectory[static_cast<unsigned char>(dosPath[cut - 1])]) --cut;
  return cachedPresenceIn(dosPath.substr(0, cut), dosPath.substr(cut));
}

void unlinkRegular(const std::vector<std::string>& names, dircache::Listing* listing) {
  for (const std::string& n : names) {
    struct stat st {};
    if (::lstat(n.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    if (::unlink(n.c_str()) == 0 && listing != nullptr) dircache::noteRemoved(*listing, n);
  }
}

}  // namespace

int resolveInDirectory(const std::string& base, std::string_view rest, std::string& hostPath,
                       bool* knownMissing) {
  Resolution resolution;
  const int err = resolveComponents(base, rest, false, resolution);
  hostPath = std::move(resolution.hostPath);
  if (knownMissing != nullptr) *knownMissing = resolution.missing;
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

bool asWrittenPath(std::string_view dosPath, PathKind kind, std::string& hostPath) {
  if (kind == PathKind::Formed && dosPath.size() > kFormedPathMax) return false;
  std::string_view rest;
  if (dosPath.empty() || !splitBase(dosPath, hostPath, rest)) return false;
  const std::vector<std::string_view> parts = componentsOf(rest);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size() && parts[k] != "." && parts[k] != "..";
    hostPath = joinHost(hostPath, last ? withoutFinalDot(parts[k]) : parts[k]);
  }
  return true;
}

bool exists(std::string_view dosPath, PathKind kind) {
  if (kind == PathKind::Formed && dosPath.size() > kFormedPathMax) return false;
  if (dircache::enabled()) {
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
  return std::string("QVB_DRIVE_") + qvb::upperAscii(dosPath[0]);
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
  if (dircache::enabled() && splitsThere) {
    Presence p = cachedPresenceIn(directory, name);
    if (p != Presence::AskHost) return p == Presence::Yes;
  }
  std::string path;
  path.reserve(directory.size() + name.size());
  path.append(directory).append(name);
  return exists(path, kind);
}

FileIdentity identityOf(std::string_view dosPath, PathKind kind) {
  // The files checked again after every HATCH run (a duplicate list,
  // UPLOADS.DAT) are nearly always spelt as they are on disk: a path that
  // resolved as written last time is tried as written first, which a stat
  // that succeeds confirms.
  static std::unordered_set<std::string> asWritten;
  std::string host;
  struct stat st {};
  const auto known = asWritten.find(std::string(dosPath));
  if (known != asWritten.end() && asWrittenPath(dosPath, kind, host) &&
      ::stat(host.c_str(), &st) == 0) {
    return identityFromStat(st);
  }
  if (resolvePath(dosPath, kind, host) != 0) return {};
  std::string written;
  const bool same = asWrittenPath(dosPath, kind, written) && written == host;
  if (known != asWritten.end() && !same) asWritten.erase(known);
  if (known == asWritten.end() && same) {
    if (asWritten.size() >= kAsWrittenKept) asWritten.clear();
    asWritten.emplace(dosPath);
  }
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

void removeFileAnyCase(std::string_view name) {
  // The cached current directory, brought up to this moment, tells the
  // names; only where several fold alike is the directory read.
  dircache::Listing* here = dircache::enabled() ? dircache::listingOf(".", true) : nullptr;
  std::vector<std::string> doomed;
  if (here == nullptr || !dircache::namesFolding(*here, name, doomed)) {
    doomed.clear();
    DIR* d = ::opendir(".");
    if (d == nullptr) return;
    while (struct dirent* e = ::readdir(d)) {
      if (qvb::equalIgnoringCase(e->d_name, name)) doomed.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  unlinkRegular(doomed, here);
}

}  // namespace dos
