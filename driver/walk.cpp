#include "driver/walk.h"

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

// The chain of tests for one listing entry, ending in the caller's last
// step for a file that passes them all. True when HATCH ran.
bool processEntry(CurrentEntry& entry, const bbs::DirRecord& record, const std::string& baseName,
                  WalkIndexes& indexes, const WalkSteps& steps) {
  if (bbs::isEntryFlagged(record)) return false;
  bbs::plainFileName(bbs::entryName(record), entry.fileName);
  if (!bbs::isValidFileName(entry.fileName)) {
    steps.invalidName(baseName, entry);
    return false;
  }
  if (hatch::isAlreadyHatched(entry, baseName, indexes.dupList)) return false;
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

void walkArea(CurrentEntry& entry, const std::string& baseName, WalkIndexes& indexes,
              const WalkSteps& steps) {
  bbs::AreaListing listing;
  int count = 0;
  const std::string path = entry.dataDir + baseName + ".DIR";
  const bool opened = bbs::openAreaListing(path, listing, count);
  steps.reading(baseName, path, opened, count, listing.error);
  if (!opened) return;
  for (int read = 0; read < count; ++read) {
    entry.fileName.clear();
    entry.areaName.clear();
    entry.description.clear();
    const bbs::DirRecord* record = bbs::nextListingEntry(listing);
    if (record == nullptr) {
      steps.endedEarly(baseName, path, read, count, listing.error);
      break;
    }
    if (processEntry(entry, *record, baseName, indexes, steps)) bbs::rereadListingAhead(listing);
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
