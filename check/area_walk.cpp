/*
 * Collects the facts of each area in one of two ways and words the plan lines made from them.
 * walkAsTheRunWould lets the driver's own walk run over QV-BROOD.CFG with callbacks that record
 * what it meets; its `passed` callback plans a HATCH run instead of starting one. listingFacts is
 * the fallback that opens the listings only. Both give one AreaFacts after the other, in the order
 * of the area names.
 */
#include "check/area_walk.h"

#include "bbs/area_listing.h"
#include "bbs/file_name_check.h"
#include "driver/walk.h"
#include "platform/dos.h"

namespace qvb::check {
namespace {

std::string_view formName(hatch::HatchForm form) {
  switch (form) {
    case hatch::HatchForm::Short:
      return "short";
    case hatch::HatchForm::Long:
      return "long";
    case hatch::HatchForm::NotRun:
      break;
  }
  return "not-run";
}

}  // namespace

// Gives one entry per name, empty names included. The fields that a walk would fill, such as files
// and endedEarly, keep their defaults.
std::vector<AreaFacts> listingFacts(const CurrentEntry& entry,
                                    const std::vector<std::string>& baseNames) {
  std::vector<AreaFacts> areas;
  for (const std::string& baseName : baseNames) {
    AreaFacts& area = areas.emplace_back();
    area.baseName = baseName;
    // dataDir is joined without a separator, so it must be empty or end in one.
    area.listingPath = entry.dataDir + baseName + ".DIR";
    bbs::AreaListing listing;
    area.opened = bbs::openAreaListing(area.listingPath, listing, area.count);
    area.openError = listing.error;
    if (area.opened) bbs::closeAreaListing(listing);
  }
  return areas;
}

int walkAsTheRunWould(CurrentEntry& entry, std::string_view tickConfigPath, std::string_view days,
                      bbs::AreaIndex uploads, std::vector<AreaFacts>& areas) {
  dos::TextReader areaList;
  if (int err = dos::openText("QV-BROOD.CFG", dos::PathKind::AsGiven, areaList); err != 0) {
    return err;
  }
  driver::WalkIndexes indexes;
  indexes.areas = std::move(uploads);
  // A list that can't be read is a finding of the check, not a line now.
  indexes.dupList.reportError = [](std::string_view, int) {};
  driver::WalkSteps steps;
  // This callback has to come first for an area: it adds the element that the three below reach
  // through areas.back(), which is undefined on an empty vector.
  steps.reading = [&](const std::string& baseName, const std::string& path, bool opened, int count,
                      int err) {
    AreaFacts& area = areas.emplace_back();
    area.baseName = baseName;
    area.listingPath = path;
    area.opened = opened;
    area.count = count;
    area.openError = err;
  };
  steps.endedEarly = [&](const std::string&, const std::string&, int read, int, int err) {
    areas.back().endedEarly = true;
    areas.back().entriesRead = read;
    areas.back().readError = err;
  };
  steps.invalidName = [&](const std::string&, const CurrentEntry& e) {
    areas.back().invalidNames.push_back(bbs::printableName(e.fileName));
  };
  steps.passed = [&](CurrentEntry& e) {
    const hatch::HatchPlan plan = hatch::planHatch(e, tickConfigPath, days);
    areas.back().files.push_back({e.fileName, plan.description, plan.form, plan.reason});
    return false;  // nothing ran, nothing changed
  };
  dos::setDirectoryCaching(dos::DirectoryCaching::ReadOnce);
  // The walk's error is returned after the list is closed; `areas` then holds what was recorded up
  // to it, which the caller must not take for the whole list.
  const int err = driver::walkAreas(entry, areaList, indexes, steps);
  dos::closeText(areaList);
  return err;
}

std::string planLine(const AreaFacts& area, const PlannedFile& file) {
  // Control bytes would break the line; they are shown as the run shows
  // an invalid name's.
  return "plan\t" + bbs::printableName(area.baseName) + "\t" + bbs::printableName(file.fileName) +
         "\t" + std::string(formName(file.form)) + "\t" + bbs::printableName(file.description);
}

}  // namespace qvb::check
