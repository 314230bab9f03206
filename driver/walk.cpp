#include "driver/walk.h"

#include <algorithm>
#include <span>
#include <string>

#include "bbs/area_listing.h"
#include "bbs/file_name_check.h"
#include "bbs/text_fields.h"
#include "common/console_text.h"
#include "driver/screens.h"
#include "hatch/hatch_runner.h"

namespace qvb::driver {
namespace {

// HATCH and the Tick system may add to a duplicate list or an area
// directory: what was read before is checked against the files again. The
// directories first: the other checks look their files up through them.
void revalidate(const CurrentEntry& entry, WalkIndexes& indexes) {
  dos::revalidateDirectoryCache();
  hatch::revalidateDupList(indexes.dupList);
  bbs::revalidateAreaIndex(entry, indexes.areas);
}

// What the look over the entries read ahead found of an entry: its name's
// place among the names the duplicate list is read for, or one of these.
constexpr std::size_t kFlagged = hatch::kNoPlace - 1;
constexpr std::size_t kUnknown = hatch::kNoPlace;  // the tests as they stand

// The chain of tests for one listing entry, ending in the caller's last
// step for a file that passes them all. True when HATCH ran. `known` spares
// the first tests an entry that the look ahead already took through them.
bool processEntry(CurrentEntry& entry, const bbs::DirRecord& record, const std::string& baseName,
                  std::size_t known, WalkIndexes& indexes, const WalkSteps& steps) {
  if (known == kFlagged) return false;
  if (known != kUnknown) {
    if (hatch::isHatchedAt(indexes.dupList, known)) return false;
    hatch::nameAt(indexes.dupList, known, entry.fileName);
  } else {
    if (bbs::isEntryFlagged(record)) return false;
    bbs::plainFileName(bbs::entryName(record), entry.fileName);
    if (!bbs::isValidFileName(entry.fileName)) {
      steps.invalidName(baseName, entry);
      return false;
    }
    if (hatch::isAlreadyHatched(entry, baseName, indexes.dupList)) return false;
  }
  entry.areaName = baseName;
  if (!bbs::isInAreaDirectories(entry, indexes.areas)) return false;
  // The presence test doesn't read the description: it is made only for the
  // files that passed it.
  bbs::stripColourCodes(bbs::entryDescription(record), entry.description);
  if (entry.description.size() > kDescriptionMax) entry.description.resize(kDescriptionMax);
  if (!steps.passed(entry)) return false;
  revalidate(entry, indexes);
  return true;
}

// The duplicate list is read against the names the area's entries will ask
// about, so its memory stays that of the listing whatever the list's length.
// Each entry read ahead is taken through the first tests here, once.
void expectListingNames(const CurrentEntry& entry, const std::string& baseName,
                        bbs::AreaListing& listing, int count, WalkIndexes& indexes) {
  bbs::readListingAhead(listing, count);
  std::span<const bbs::DirRecord> ahead = bbs::recordsAhead(listing);
  ahead = ahead.first(std::min(ahead.size(), static_cast<std::size_t>(std::max(count, 0))));
  hatch::startArea(indexes.dupList, entry, baseName, ahead.size());
  indexes.known.clear();
  std::string name;
  for (const bbs::DirRecord& record : ahead) {
    if (bbs::isEntryFlagged(record)) {
      indexes.known.push_back(kFlagged);
      continue;
    }
    bbs::plainFileName(bbs::entryName(record), name);
    // An invalid name gets its line where the walk comes to it.
    indexes.known.push_back(bbs::isValidFileName(name) ? hatch::expectName(indexes.dupList, name)
                                                       : kUnknown);
  }
}

void walkArea(CurrentEntry& entry, const std::string& baseName, WalkIndexes& indexes,
              const WalkSteps& steps) {
  bbs::AreaListing& listing = indexes.listing;
  int count = 0;
  const std::string path = entry.dataDir + baseName + ".DIR";
  const bool opened = bbs::openAreaListing(path, listing, count);
  steps.reading(baseName, path, opened, count, listing.error);
  if (!opened) return;
  expectListingNames(entry, baseName, listing, count, indexes);
  for (int read = 0; read < count; ++read) {
    entry.fileName.clear();
    entry.areaName.clear();
    entry.description.clear();
    const bbs::DirRecord* record = bbs::nextListingEntry(listing);
    if (record == nullptr) {
      steps.endedEarly(baseName, path, read, count, listing.error);
      break;
    }
    const auto at = static_cast<std::size_t>(read);
    const std::size_t known = at < indexes.known.size() ? indexes.known[at] : kUnknown;
    if (processEntry(entry, *record, baseName, known, indexes, steps)) {
      // HATCH may have changed the listing: what was learnt of the entries
      // ahead no longer holds.
      bbs::rereadListingAhead(listing);
      indexes.known.clear();
    }
  }
  bbs::closeAreaListing(listing);
}

}  // namespace

int walkAreas(CurrentEntry& entry, dos::TextReader& areaList, WalkIndexes& indexes,
              const WalkSteps& steps) {
  std::string line;
  while (dos::readTextLine(areaList, line)) {
    bbs::cutAtNewline(line);
    revalidate(entry, indexes);
    walkArea(entry, line, indexes, steps);
  }
  return areaList.error;
}

WalkSteps hatchingSteps(const HatchArguments& args) {
  WalkSteps steps;
  steps.reading = [](const std::string& baseName, const std::string&, bool opened, int count, int) {
    dos::writeOut(std::string(text::kRightGuillemet) + " Reading " + baseName + ".DIR ");
    if (!opened) {
      dos::writeOut(" " + std::string(text::kLine) + " Unable to open\n");
      return;
    }
    dos::writeOut(std::string(text::kLine) + " Total of " + std::to_string(count) + " file(s)\n");
  };
  steps.endedEarly = [](const std::string& baseName, const std::string& path, int read, int count,
                        int err) {
    dos::writeOut(baseName + ".DIR:  Listing ends after " + std::to_string(read) + " of " +
                  std::to_string(count) + " file(s)\n");
    if (err != 0) dos::reportSystemError(path, err);
  };
  steps.invalidName = [](const std::string& baseName, const CurrentEntry& entry) {
    dos::writeOut(bbs::printableName(entry.fileName) + ":  Invalid file name in " + baseName +
                  ".DIR\n");
  };
  steps.passed = [args](CurrentEntry& entry) {
    dos::writeOut(nowProcessingLine(entry.fileName));
    dos::writeOut(entry.fileName + ":  Not processed yet according to " + entry.areaName +
                  ".DUP\n");
    dos::writeOut(entry.fileName + ":  Found in download/upload directory of " + entry.areaName +
                  "\n");
    hatch::hatchFile(entry, args.tickConfigPath, args.days);
    return true;
  };
  return steps;
}

}  // namespace qvb::driver
