/*
 * Runs the set-up check from the command words to the exit status. runQvCheck first lets the
 * set-up checks fill one CurrentEntry, the area names and the UPLOADS.DAT index, then uses them
 * for a trial walk or, where that can't be made, for a look at the listings alone. The resulting
 * facts go to checkArea, and to the plan and summary lines. Findings gathers the counts that
 * decide the status, so the summary and the exit come last.
 */
#include "check/qv_check.h"

#include <string>
#include <string_view>
#include <vector>

#include "check/area_checks.h"
#include "check/area_walk.h"
#include "check/findings.h"
#include "check/setup_checks.h"
#include "platform/dos.h"

namespace qvb::check {
namespace {

constexpr std::string_view kUsage = "Usage: qv-check [--plan] [--quiet] TICK_CFG DAYS\n";

constexpr std::string_view kHelp =
    "Usage: qv-check [--plan] [--quiet] TICK_CFG DAYS\n"
    "\n"
    "Checks the set-up of the BBS directory it is run in, as qv-brood would be run\n"
    "there with the same environment and the same two words, and tells what the\n"
    "next run would do. It reads what the run reads and writes nothing: no answer\n"
    "file, no file of the BBS or the Tick system; it never runs HATCH.\n"
    "\n"
    "Each finding is one line that starts with \"ok\", \"warning\" or \"problem\";\n"
    "the last line, \"summary\", counts them and the files the next run would hand\n"
    "to HATCH.\n"
    "\n"
    "  --plan   after the checks, one line per file the next run would hand to\n"
    "           HATCH, in walk order: \"plan\", the area, the file name, the form\n"
    "           (short, long or not-run) and the description as HATCH would get\n"
    "           it, separated by tabs. The plan assumes that no HATCH run changes\n"
    "           any file (a HATCH that adds to a duplicate list can change what\n"
    "           comes after).\n"
    "  --quiet  leave out the \"ok\" lines (for cron).\n"
    "  --help   show this text.\n"
    "\n"
    "Status: 0 when there is no problem (warnings alone give 0), 1 when there is\n"
    "at least one, 2 for wrong words.\n";

// `args` holds views into argv, which lasts as long as the program.
struct Words {
  bool plan = false;
  bool quiet = false;
  bool help = false;
  std::vector<std::string_view> args;
};

// Flags may stand before, between or after the two arguments. An unknown word such as "--plam"
// fails at once, even next to --help, while "-5" or a bare "--" counts as an argument.
bool readWords(int argc, char** argv, Words& words) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--plan") {
      words.plan = true;
    } else if (word == "--quiet") {
      words.quiet = true;
    } else if (word == "--help") {
      words.help = true;
    } else if (word.size() > 2 && word.substr(0, 2) == "--") {
      return false;
    } else {
      words.args.push_back(word);
    }
  }
  return words.help || words.args.size() == 2;
}

struct Outcome {
  bool walked = false;
  bool stopsAtStart = false;  // the run would stop before its walk
  bool stopsAtFirstFile = false;
  std::vector<AreaFacts> areas;
};

std::string summary(const Findings& findings, const Outcome& outcome) {
  std::string line = "summary " + std::to_string(findings.problems) + " problem(s), " +
                     std::to_string(findings.warnings) + " warning(s); ";
  if (outcome.stopsAtStart) return line + "the next run would stop before it walks any area";
  if (!outcome.walked) return line + "what the next run would hatch can't be told yet";
  std::size_t handed = 0;
  std::size_t byAnswerFile = 0;
  std::size_t notRun = 0;
  for (const AreaFacts& area : outcome.areas) {
    for (const PlannedFile& file : area.files) {
      if (file.form == hatch::HatchForm::NotRun) {
        ++notRun;
      } else {
        // Long files are a part of `handed`: 3 short, 2 long and 1 not-run give 5 handed, 2 of
        // them by the answer file, and 1 not run.
        ++handed;
        if (file.form == hatch::HatchForm::Long) ++byAnswerFile;
      }
    }
  }
  // It takes a new file to bring the run to this stop, so with none the usual line with 0 files
  // follows. Files of the form not-run count too: 3 handed and 1 not run give "the first of its
  // 4".
  if (outcome.stopsAtFirstFile && handed + notRun > 0) {
    return line + "the next run would stop at the first of its " + std::to_string(handed + notRun) +
           " new file(s)";
  }
  line += "the next run would hand " + std::to_string(handed) + " file(s) to HATCH, " +
          std::to_string(byAnswerFile) + " of them by the answer file";
  if (notRun > 0) line += ", and not run it for " + std::to_string(notRun);
  return line;
}

}  // namespace

void runQvCheck(int argc, char** argv) {
  Words words;
  if (!readWords(argc, argv, words)) {
    dos::writeErr(kUsage);
    dos::exitProgram(2);
  }
  if (words.help) {
    dos::writeOut(kHelp);
    dos::exitProgram(0);
  }
  const std::string_view tickConfigPath = words.args[0];
  const std::string_view days = words.args[1];
  Findings findings;
  findings.quiet = words.quiet;
  Outcome outcome;
  CurrentEntry entry;

  // Must come first: it fills entry.dataDir, from which the checks of UPLOADS.DAT and the listings
  // build their paths.
  const bool dataThere = checkStatusFile(entry, findings);
  const bool dupDirThere = checkTickConfiguration(tickConfigPath, entry, findings);
  std::vector<std::string> baseNames;
  const bool areaListRead = checkAreaList(findings, baseNames);
  bbs::AreaIndex uploads;
  const bool uploadsRead = dataThere && checkAreaDefinitions(entry, uploads, findings);
  // An unreadable UPLOADS.DAT is left out here: the run would still start, and stop only at the
  // first file it looks for on disk.
  outcome.stopsAtStart = !dataThere || !dupDirThere || !areaListRead;

  AreaContext context;
  context.dupDirThere = dupDirThere;
  context.uploads = uploadsRead ? &uploads : nullptr;
  if (dataThere && areaListRead) {
    if (dupDirThere && uploadsRead) {
      // The walk takes the index over; the findings look at a copy.
      bbs::AreaIndex forWalk = uploads;
      outcome.walked =
          walkAsTheRunWould(entry, tickConfigPath, days, std::move(forWalk), outcome.areas) == 0;
      if (!outcome.walked) outcome.areas.clear();
    }
    // A failed walk's partial facts are not used: the listings of all the names read are looked at
    // instead.
    if (!outcome.walked) outcome.areas = listingFacts(entry, baseNames);
    context.walked = outcome.walked;
    for (const AreaFacts& area : outcome.areas) {
      if (area.baseName.empty()) continue;  // its line's finding says it all
      checkArea(entry, area, context, findings);
    }
  }
  checkInterpreter(findings);
  checkBbsDirectory(findings);
  outcome.stopsAtFirstFile = !checkDays(days, findings);

  // These lines and the summary go straight to dos::writeOut, so --quiet does not drop them.
  if (words.plan && outcome.walked) {
    for (const AreaFacts& area : outcome.areas) {
      for (const PlannedFile& file : area.files) dos::writeOut(planLine(area, file) + "\n");
    }
  }
  dos::writeOut(summary(findings, outcome) + "\n");
  dos::exitProgram(findings.problems > 0 ? 1 : 0);
}

}  // namespace qvb::check
