/*
 * Checks what the run needs before and around its walk, from STATUS.DAT and the Tick configuration
 * to COMSPEC, HATCH and the days word. The functions report into the shared Findings; those that
 * return a bool tell the caller whether later steps can build on the result. checkStatusFile and
 * checkTickConfiguration also fill the CurrentEntry, so checkStatusFile must run before
 * checkAreaDefinitions, which reads dataDir. The messages say what the run would do, so a change
 * in the run's behaviour has to be followed here.
 */
#include "check/setup_checks.h"

#include <cerrno>

#include "bbs/file_name_check.h"
#include "bbs/status_file.h"
#include "bbs/text_fields.h"
#include "hatch/dup_directory.h"
#include "hatch/hatch_runner.h"
#include "platform/dos.h"

namespace qvb::check {
namespace {

constexpr std::size_t kBaseNameMax = 12;

std::string quoted(std::string_view text) { return "\"" + bbs::printableName(text) + "\""; }

// The findings of one piece of QV-BROOD.CFG as the walk reads it.
void checkAreaLine(std::string_view name, int number, bool continued, Findings& findings) {
  const std::string where = "QV-BROOD.CFG line " + std::to_string(number) + ": ";
  if (continued) {
    // The rest of a cut line gets this one finding and no others: its start is an accident of the
    // cut, so the tests for blanks or comment signs would mislead.
    report(findings, Level::Warning,
           where + "longer than 127 characters: the run reads what follows as another area, " +
               quoted(name));
    return;
  }
  if (name.empty()) {
    report(findings, Level::Warning,
           where +
               "empty: the run reads it as an area without a name (\"Reading .DIR\", "
               "\"Unable to open\")");
    // The return also protects front() and back() below, which are undefined on an empty name.
    return;
  }
  // For "  ;old" first is 2 and the name is taken for a comment; a name of blanks alone gives npos
  // and goes on to the blanks warning.
  const std::size_t first = name.find_first_not_of(" \t\v\f\r");
  if (first != std::string_view::npos && (name[first] == ';' || name[first] == '#')) {
    report(findings, Level::Warning,
           where + quoted(name) +
               " looks like a comment, but QV-BROOD.CFG has none: the run takes it for an "
               "area's name");
    return;
  }
  if (bbs::isWhiteSpace(name.front()) || bbs::isWhiteSpace(name.back())) {
    report(findings, Level::Warning,
           where + quoted(name) + " has blanks before or after the name: they count as part of it");
  }
  if (name.size() > kBaseNameMax) {
    report(findings, Level::Warning,
           where + quoted(name) +
               " is longer than 12 characters: no area of UPLOADS.DAT can have that name");
  }
}

// HATCH in the BBS directory that the search passes over (a file the host
// can't execute that is no DOS program): the sysop may think it is the one
// that runs.
std::string passedOverInBbsDirectory(const std::string& found) {
  for (std::string_view name : {"HATCH.EXE", "HATCH"}) {
    std::string host;
    if (!dos::exists(name, dos::PathKind::AsGiven) ||
        dos::resolvePath(name, dos::PathKind::AsGiven, host) != 0 || host == found) {
      continue;
    }
    // A directory named HATCH is no program that was passed over: an error of 0 means that the
    // name is a directory.
    if (dos::directoryError(name, dos::PathKind::AsGiven) == 0) continue;
    return host;
  }
  return {};
}

}  // namespace

// Loads entry.dataDir and tests that it can be used. False means that nothing which depends on the
// data directory can be checked; the caller then skips UPLOADS.DAT and the areas.
bool checkStatusFile(CurrentEntry& entry, Findings& findings) {
  int err = 0;
  switch (bbs::loadDataDirectory(entry, err)) {
    case bbs::StatusRead::Unreadable:
      report(findings, Level::Problem,
             "STATUS.DAT: " + dos::errorText(err) +
                 (err == ENOENT ? ": run qv-check, like qv-brood, in the BBS directory, where "
                                  "STATUS.DAT lies"
                                : ": the run would stop at its start"));
      return false;
    case bbs::StatusRead::NotValid:
      report(findings, Level::Problem,
             "STATUS.DAT: not a valid status file (too short to hold the data directory): the "
             "run would stop at its start");
      return false;
    case bbs::StatusRead::Ok:
      break;
  }
  // An empty data path names the BBS directory itself.
  if (int dirErr =
          entry.dataDir.empty() ? 0 : dos::directoryError(entry.dataDir, dos::PathKind::Formed);
      dirErr != 0) {
    report(findings, Level::Problem,
           "STATUS.DAT: data directory " + shownPath(entry.dataDir) + ": " +
               whyMissing(entry.dataDir, dirErr) +
               ": no listing and no UPLOADS.DAT can be read, and no file is hatched");
    return false;
  }
  report(findings, Level::Ok,
         "STATUS.DAT: data directory " + shownPath(entry.dataDir.empty() ? "." : entry.dataDir));
  return true;
}

// Returns whether the run would get past its start as far as the duplicate lists go. That is not
// the same as being free of problems: a STOPDUP directory that fails in another way than by being
// missing is a problem and still gives true.
bool checkTickConfiguration(std::string_view tickConfigPath, CurrentEntry& entry,
                            Findings& findings) {
  const std::string config(tickConfigPath);
  if (!config.empty() && (config[0] == '/' || config[0] == '~')) {
    report(findings, Level::Warning,
           "Tick configuration " + config +
               ": a host path; HATCH gets it as it is, in its /C word: name it by its DOS path "
               "(C:\\MAILER\\TIC.CFG)");
  }
  bool found = false;
  // `err` tells that the file can't be read, `found` whether it has a STOPDUP line; both must be
  // tested before entry.dupDir means anything.
  if (int err = hatch::findDupDirectory(tickConfigPath, entry.dupDir, found); err != 0) {
    report(findings, Level::Problem,
           "Tick configuration " + shownPath(config) + ": " + whyMissing(config, err) +
               ": the run would stop at its start");
    return false;
  }
  if (!found) {
    report(findings, Level::Problem,
           "Tick configuration " + shownPath(config) +
               ": no line starts with STOPDUP: the run would stop at its start");
    return false;
  }
  if (int err = hatch::dupDirectoryError(entry); hatch::dupDirectoryMissing(err)) {
    report(findings, Level::Problem,
           "STOPDUP directory " + shownPath(entry.dupDir) + ": " + whyMissing(entry.dupDir, err) +
               ": the run would stop at its start, since without it no area has a duplicate "
               "list and every file on disk would count as new");
    return false;
  } else if (err != 0) {
    report(findings, Level::Problem,
           "STOPDUP directory " + shownPath(entry.dupDir) + ": " + dos::errorText(err) +
               ": no duplicate list can be read there, and no file is hatched");
    return true;
  }
  // An empty directory does not stand for the BBS directory here, unlike an empty data path: the
  // paths of the lists then start at the root.
  if (entry.dupDir.empty()) {
    // "\AREA.DUP": where drives are mapped, that is the host's own root.
    std::string root = "\\";
    if (std::string host; dos::resolvePath(root, dos::PathKind::AsGiven, host) == 0 && host != root)
      root += " (host " + host + ")";
    report(findings, Level::Warning,
           "STOPDUP line names no directory: the duplicate lists are looked for in the root "
           "directory " +
               root +
               ": unless they lie there, every file on disk counts as new; write their "
               "directory after STOPDUP");
    return true;
  }
  report(findings, Level::Ok, "STOPDUP directory " + shownPath(entry.dupDir));
  return true;
}

// `baseNames` receives every piece read, even one that got a warning, because the run takes each
// for an area. On a read error the names read so far stay in it.
bool checkAreaList(Findings& findings, std::vector<std::string>& baseNames) {
  dos::TextReader reader;
  if (int err = dos::openText("QV-BROOD.CFG", dos::PathKind::AsGiven, reader); err != 0) {
    report(findings, Level::Problem,
           "QV-BROOD.CFG: " + dos::errorText(err) +
               ": the area list must lie in the BBS directory; the run would stop at its start");
    return false;
  }
  std::string piece;
  int number = 1;
  bool continued = false;
  while (dos::readTextLine(reader, piece)) {
    const bool whole = !piece.empty() && piece.back() == '\n';
    bbs::cutAtNewline(piece);
    checkAreaLine(piece, number, continued, findings);
    baseNames.push_back(piece);
    continued = !whole;
    if (whole) ++number;
  }
  // The loop ends both at the end of the file and on an error; reader.error tells which, and is
  // copied before the reader is closed.
  const int err = reader.error;
  dos::closeText(reader);
  if (err != 0) {
    report(findings, Level::Problem,
           "QV-BROOD.CFG: " + dos::errorText(err) + ": the run would stop there");
    return false;
  }
  report(findings, Level::Ok, "QV-BROOD.CFG: " + std::to_string(baseNames.size()) + " area(s)");
  return true;
}

// Fills `index` by way of entry.dataDir, so checkStatusFile must have succeeded. An index without
// any area still counts as ok here; missing records are found area by area.
bool checkAreaDefinitions(const CurrentEntry& entry, bbs::AreaIndex& index, Findings& findings) {
  const std::string path = entry.dataDir + "UPLOADS.DAT";
  if (int err = bbs::loadAreaIndex(entry, index); err != 0) {
    report(findings, Level::Problem,
           "UPLOADS.DAT " + shownPath(path) + ": " + dos::errorText(err) +
               ": the run would stop at the first file that reaches the check on disk");
    return false;
  }
  report(findings, Level::Ok,
         "UPLOADS.DAT " + shownPath(path) + ": " + std::to_string(index.areas.size()) +
             " area name(s)");
  return true;
}

// The interpreter and HATCH are judged separately, so trouble with COMSPEC does not hide trouble
// with HATCH.
void checkInterpreter(Findings& findings) {
  const std::string usual(dos::usualInterpreter());
  const char* comspec = dos::environmentValue("COMSPEC");
  if (comspec == nullptr || *comspec == '\0') {
    report(findings, Level::Problem,
           std::string("COMSPEC is ") + (comspec == nullptr ? "not set" : "empty") +
               ": every file would end in \"Unable to execute HATCH\"; set it to " + usual);
  } else if (const std::string host = dos::findProgram(comspec, false); host.empty()) {
    report(findings, Level::Problem,
           std::string("COMSPEC ") + comspec +
               " names no program: every file would end in \"Unable to execute HATCH\"; set it "
               "to " +
               usual);
  } else {
    report(findings, Level::Ok, std::string("COMSPEC ") + comspec + ": runs " + host);
  }

  // AlsoDos lets the search return DOS programs too, so a file found here is not yet one that can
  // run: planProgram decides that next.
  const std::string hatch = dos::findProgram("HATCH.EXE", true, dos::ProgramSearch::AlsoDos);
  if (hatch.empty()) {
    // A file that lacks only its execute bit is passed over like none at all.
    const std::string needs(dos::programFileNeeds());
    report(findings, Level::Problem,
           "HATCH: none that can be started in the BBS directory or on PATH" +
               (needs.empty() ? "" : " (" + needs + ")") +
               ": every file would end in \"Bad command or file name\"");
    return;
  }
  const dos::ProgramPlan plan = dos::planProgram(hatch);
  if (plan.way == dos::ProgramWay::DosWithoutDosbox || plan.way == dos::ProgramWay::DosOffDrive) {
    report(findings, Level::Problem,
           "HATCH: the interpreter finds " + hatch + ", a DOS program, and can't run it: " +
               plan.problem + " (\"Cannot run HATCH.EXE\" for every file)");
    return;
  }
  if (const std::string skipped = passedOverInBbsDirectory(hatch); !skipped.empty()) {
    // This warning doesn't end the check: the HATCH that does run still gets its own ok line.
    report(findings, Level::Warning,
           "HATCH: " + skipped + " in the BBS directory is passed over: " + hatch +
               " runs (only a file that the host can execute or a DOS program counts, and a "
               "HATCH.EXE anywhere comes before a HATCH)");
  }
  if (plan.way == dos::ProgramWay::Dosbox) {
    report(findings, Level::Ok,
           "HATCH: " + hatch + ", a DOS program, runs under DOSBox " + plan.dosbox + " as " +
               plan.program + " in " + plan.directory);
    return;
  }
  report(findings, Level::Ok, "HATCH: " + hatch);
}

void checkBbsDirectory(Findings& findings) {
  if (dos::directoryWritable(".")) {
    report(findings, Level::Ok, "BBS directory: writable, for the answer file QV-BROOD.$$$");
  } else {
    report(findings, Level::Problem,
           "BBS directory: not writable: the answer file QV-BROOD.$$$ can't be written there, "
           "and the run would stop at the first file that goes to HATCH by it");
  }
  if (dos::exists(hatch::kAnswerFile, dos::PathKind::AsGiven)) {
    report(findings, Level::Warning,
           "QV-BROOD.$$$ is in the BBS directory: a run is going on, or one was killed (the "
           "next run deletes it)");
  }
}

// False makes the summary say that the run would stop at its first new file, if it has one. The
// text is tested before daysValue turns it into a number, so the number shown comes from a text
// that passes.
bool checkDays(std::string_view days, Findings& findings) {
  const std::string shown = "days \"" + bbs::printableName(days) + "\"";
  if (!hatch::daysTextPasses(days)) {
    report(findings, Level::Problem,
           shown + " is not an integer: the run would stop at the first file it hands to HATCH");
    return false;
  }
  report(findings, Level::Ok, shown + ": read as " + std::to_string(hatch::daysValue(days)));
  return true;
}

}  // namespace qvb::check
