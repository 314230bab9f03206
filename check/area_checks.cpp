/*
 * Turns the facts gathered about one area into findings, going from its listing through its record
 * in UPLOADS.DAT to its duplicate list. checkArea is the way in: it builds the "area NAME: "
 * prefix and hands it to the helpers, which share nothing but the Findings they report into. The
 * facts arrive already read and are not changed here; the directories and the duplicate list are
 * looked at on disk. A Problem marks an area whose files would not be hatched or not be found, a
 * Warning something the run passes over or lives with.
 */
#include "check/area_checks.h"

#include <cerrno>
#include <vector>

#include "bbs/file_name_check.h"
#include "common/ascii.h"
#include "hatch/dup_lists.h"
#include "platform/dos.h"

namespace qvb::check {
namespace {

// DOS ends a text file at a Ctrl-Z: what stands after it is never read.
constexpr char kCtrlZ = 26;
constexpr std::size_t kBlock = 64 * 1024;

void checkListing(const AreaFacts& area, const std::string& name, Findings& findings) {
  // Without an opened listing there are no entries to judge, so the other tests are skipped.
  if (!area.opened) {
    const std::string why = area.openError != 0 ? whyMissing(area.listingPath, area.openError)
                                                : "it holds no whole header record";
    report(findings, Level::Problem,
           name + "listing " + shownPath(area.listingPath) + ": " + why +
               ": none of its files is hatched (\"Unable to open\")");
    return;
  }
  // No return here: the files and names found before the listing broke off still get their own
  // findings below.
  if (area.endedEarly) {
    report(findings, Level::Warning,
           name + "listing " + shownPath(area.listingPath) + " ends after " +
               std::to_string(area.entriesRead) + " of its " + std::to_string(area.count) +
               " file(s)" +
               (area.readError != 0 ? " (" + dos::errorText(area.readError) + ")" : "") +
               ": the run walks the whole entries only");
  }
  // A file HATCH would not be run for counts as failed in every run: one
  // hostile name must not stop the others, so it is no problem.
  for (const PlannedFile& file : area.files) {
    if (file.form != hatch::HatchForm::NotRun) continue;
    report(findings, Level::Warning,
           name + bbs::printableName(file.fileName) + ": HATCH would not be run for it: " +
               (file.reason == hatch::NotRunReason::TooLong
                    ? "even the long form's command line is over DOS's 126 characters "
                      "(\"Command line too long for HATCH\"): a shorter Tick configuration "
                      "path leaves room"
                    : "its command line would hold characters that can't be passed to "
                      "HATCH"));
  }
  for (const std::string& invalid : area.invalidNames) {
    report(findings, Level::Warning,
           name + "\"" + invalid + "\" in " + area.baseName +
               ".DIR is no DOS file name: the run passes it over");
  }
}

// Why a directory of the area can't be used, or empty when it can.
std::string directoryTrouble(const std::string& dir) {
  if (dir.empty()) return {};  // the BBS directory itself
  const int err = dos::directoryError(dir, dos::PathKind::Formed);
  if (err == 0) return {};
  if (err == ENOTDIR) return shownPath(dir) + " names a file";
  return shownPath(dir) + ": " + whyMissing(dir, err);
}

// The area is looked up by exact spelling first; only when that fails is the index scanned without
// regard to case, to tell a misspelt name from an absent one. With "games" in QV-BROOD.CFG and
// "GAMES" in UPLOADS.DAT, find fails, the scan matches, and the finding shows the spelling to use.
void checkRecord(const AreaFacts& area, const std::string& name, const bbs::AreaIndex& uploads,
                 Findings& findings) {
  const auto it = uploads.areas.find(area.baseName);
  if (it == uploads.areas.end()) {
    for (const auto& [stored, dirs] : uploads.areas) {
      if (!equalIgnoringCase(stored, area.baseName)) continue;
      report(findings, Level::Problem,
             name + "UPLOADS.DAT spells it \"" + bbs::printableName(stored) +
                 "\": write it so in QV-BROOD.CFG, letter case included, or none of its files "
                 "is hatched");
      return;
    }
    report(findings, Level::Problem,
           name + "no record in UPLOADS.DAT has this name: none of its files is hatched");
    return;
  }
  const bbs::AreaDirectories& dirs = it->second;
  const std::string troubleB = directoryTrouble(dirs.filesDirB);
  const std::string troubleA = directoryTrouble(dirs.filesDirA);
  if (!troubleB.empty() && !troubleA.empty()) {
    report(findings, Level::Problem,
           name +
               (dirs.filesDirA == dirs.filesDirB
                    ? "its directory " + troubleB
                    : "neither directory can be used: " + troubleB + "; " + troubleA) +
               ": none of its files is found on disk");
  } else if (!troubleB.empty() || !troubleA.empty()) {
    // The directory that remains is the one whose trouble text is empty. An empty path stands for
    // the BBS directory and is shown as ".".
    const std::string& other = troubleB.empty() ? dirs.filesDirB : dirs.filesDirA;
    report(findings, Level::Warning,
           name + "directory " + (troubleB.empty() ? troubleA : troubleB) +
               ": its files are looked for in " + shownPath(other.empty() ? "." : other) + " only");
  } else if (dirs.filesDirA == dirs.filesDirB) {
    report(findings, Level::Ok,
           name + "directory " + shownPath(dirs.filesDirB.empty() ? "." : dirs.filesDirB) +
               ", for uploads and downloads");
  } else {
    report(findings, Level::Ok,
           name + "directories " + shownPath(dirs.filesDirB.empty() ? "." : dirs.filesDirB) +
               " and " + shownPath(dirs.filesDirA.empty() ? "." : dirs.filesDirA));
  }
}

// The offset of a Ctrl-Z that has more than white space after it, or -1.
long long earlyEnd(dos::BinaryFile& file, int& err) {
  // With "A", a line feed, a Ctrl-Z, a line feed and "B", ctrlZ becomes 2 and the B makes the
  // function return 2; without the B it reaches the end and gives -1. offset and ctrlZ carry over
  // from block to block, so a Ctrl-Z in one block and text in the next are still matched.
  std::vector<char> block(kBlock);
  long long offset = 0;
  long long ctrlZ = -1;
  for (;;) {
    const long got = dos::readFull(file, block.data(), block.size(), err);
    // A read error also gives -1, so the caller has to look at err before it uses the result.
    if (err != 0) return -1;
    for (long i = 0; i < got; ++i) {
      const char c = block[static_cast<std::size_t>(i)];
      if (ctrlZ < 0) {
        if (c == kCtrlZ) ctrlZ = offset + i;
      } else if (c != kCtrlZ && c != ' ' && !(c >= '\t' && c <= '\r')) {
        return ctrlZ;
      }
    }
    offset += got;
    // A file of exactly 65536 bytes fills the first block, so one more read, which brings 0 bytes,
    // ends the loop.
    if (static_cast<std::size_t>(got) < block.size()) return -1;
  }
}

// Judges the duplicate list by opening it and reading it through for an early Ctrl-Z; its entries
// are not compared with the area's files. `walked` only decides whether the text can give a number
// of files.
void checkDupList(const CurrentEntry& entry, const AreaFacts& area, const std::string& name,
                  bool walked, Findings& findings) {
  const std::string path = hatch::dupListPath(entry, area.baseName);
  const std::string toHatch = walked && !area.files.empty()
                                  ? "all " + std::to_string(area.files.size()) +
                                        " file(s) of it found on disk would be hatched"
                                  : "every file of it found on disk would be hatched";
  dos::BinaryFile file;
  const int err = dos::openBinary(path, dos::PathKind::Formed, file);
  // A list that is not there is normal for a new area, so it is a warning; other open errors keep
  // the area from being hatched and are problems.
  if (err == ENOENT || err == ENOTDIR) {
    report(
        findings, Level::Warning,
        name + "no duplicate list " + shownPath(path) + ": " + toHatch + " (right for a new area)");
    return;
  }
  if (err != 0) {
    report(findings, Level::Problem,
           name + "duplicate list " + shownPath(path) + ": " + dos::errorText(err) +
               ": none of its files is hatched");
    return;
  }
  int readErr = 0;
  const long long ctrlZ = earlyEnd(file, readErr);
  dos::closeBinary(file);
  if (readErr != 0) {
    report(findings, Level::Problem,
           name + "duplicate list " + shownPath(path) + ": " + dos::errorText(readErr) +
               ": none of its files is hatched");
  } else if (ctrlZ >= 0) {
    report(findings, Level::Warning,
           name + "duplicate list " + shownPath(path) + " has a Ctrl-Z at byte " +
               std::to_string(ctrlZ) +
               " and lines after it, which are never read: the files they name are hatched "
               "again");
  } else {
    report(findings, Level::Ok, name + "duplicate list " + shownPath(path));
  }
}

}  // namespace

void checkArea(const CurrentEntry& entry, const AreaFacts& area, const AreaContext& context,
               Findings& findings) {
  const bool walked = context.walked;
  const std::string name = "area " + bbs::printableName(area.baseName) + ": ";
  checkListing(area, name, findings);
  if (area.opened) {
    report(findings, Level::Ok,
           name + "listing " + shownPath(area.listingPath) + ", " + std::to_string(area.count) +
               " file(s)" +
               (walked ? ", " + std::to_string(area.files.size()) + " to hand to HATCH" : ""));
  }
  // This runs even when the listing did not open, so one check shows both troubles. `uploads` is
  // null when UPLOADS.DAT was not read, and then no record can be called missing.
  if (context.uploads != nullptr) checkRecord(area, name, *context.uploads, findings);
  // An area whose listing can't be read has no file to hatch twice.
  if (context.dupDirThere && area.opened) checkDupList(entry, area, name, walked, findings);
}

}  // namespace qvb::check
