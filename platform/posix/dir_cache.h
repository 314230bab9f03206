// The directories that case-insensitive lookups read, each read once and
// kept while it is known unchanged. A directory keeps, for each name, a
// keyed fingerprint of the name folded to lower case and where its letters
// are in upper case: about a dozen bytes a name, whatever its length. What
// changes (HATCH adding or moving files) is learnt from the system's
// notifications (inotify) where it gives them for the file system, and
// otherwise from the directory's identity when it is next used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace dos::dircache {

struct Listing;

void setMode(DirectoryCaching mode, std::size_t watchFrom);
bool enabled();
// A new epoch (after a HATCH run, at each area): what the system reported
// is applied, and directories without notifications are checked again
// when next used.
void revalidate();

// The listing of the host directory `dir`, current as of this epoch (or,
// with `now`, as of this moment); nullptr when it can't be read, which
// leaves the error to the host.
Listing* listingOf(const std::string& dir, bool now = false);
// The listing of `dir` when it is kept and still holds (watched, or its
// identity unchanged), without reading it; nullptr otherwise.
Listing* knownListing(const std::string& dir);

// The hash of a name as the cache looks it up: one name looked for in
// several directories is hashed once.
std::uint64_t nameHash(std::string_view name);

enum class Answer { Found, Missing, AskHost };
// `name` in the listing: as written when it is there, otherwise the first
// in byte order of the names that equal it ignoring ASCII case, in
// `actual`. A spelling other than the one asked for is confirmed by the
// host; AskHost when only the host can tell.
Answer find(const Listing& listing, std::string_view name, std::uint64_t hash, std::string& actual);
// Every name in the listing that equals `name` ignoring ASCII case, when
// the listing can tell them (at most one); false when only the host can.
bool namesFolding(const Listing& listing, std::string_view name, std::vector<std::string>& names);
// A name this program removed from the directory, known before the system
// reports it.
void noteRemoved(Listing& listing, std::string_view name);

// The directory part of a DOS path as resolved: kept until a directory that
// its lookups went through changes.
struct Resolved {
  bool cacheable = false;  // every lookup was answered by a listing
  bool missing = false;    // a component is not there
  bool asWritten = false;  // every component was there as written
  std::string hostDir;
  Listing* listing = nullptr;     // the listing of hostDir
  std::vector<Listing*> through;  // the listings its lookups went through
  std::uint64_t checkedIn = 0;
};
const Resolved* findResolved(std::string_view dosDirPart);
const Resolved& keepResolved(std::string_view dosDirPart, Resolved resolved);
// The listings that listingOf hands out in between, for a Resolved.
void startRecording();
std::vector<Listing*> stopRecording();

}  // namespace dos::dircache
