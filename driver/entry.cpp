#include "driver/entry.h"

#include <new>
#include <string>

#include "bbs/status_file.h"
#include "driver/screens.h"
#include "driver/walk.h"
#include "hatch/dup_directory.h"
#include "hatch/hatch_runner.h"
#include "platform/dos.h"

namespace qvb::driver {

void removeAnswerFile() { dos::removeFileAnyCase(hatch::kAnswerFile); }

namespace {

[[noreturn]] void run(int argc, char** argv) {
  if (argc != 3) {
    showSyntax();
    dos::exitProgram(1);
  }
  showTitle();
  CurrentEntry entry;
  bbs::readDataDirectory(entry);
  if (!hatch::readDupDirectory(entry, argv[1])) dos::exitProgram(1);
  // Without its directory no area has a list, and every file on disk would
  // be hatched again.
  if (int err = hatch::dupDirectoryError(entry); hatch::dupDirectoryMissing(err)) {
    dos::reportSystemError(entry.dupDir, err);
    dos::exitProgram(1);
  }
  dos::TextReader areaList;
  if (int err = dos::openText("QV-BROOD.CFG", dos::PathKind::AsGiven, areaList); err != 0) {
    dos::reportSystemError("QV-BROOD.CFG", err);
    dos::exitProgram(1);
  }
  dos::setDirectoryCaching(dos::DirectoryCaching::Watched);
  WalkIndexes indexes;
  if (int err = walkAreas(entry, areaList, indexes, hatchingSteps({argv[1], argv[2]})); err != 0) {
    dos::reportSystemError("QV-BROOD.CFG", err);
    dos::exitProgram(1);
  }
  dos::closeText(areaList);
  dos::exitProgram(0);
}

}  // namespace

void runQvBrood(int argc, char** argv) {
  dos::guardStandardStreams();
  // Before anything that could delete the answer file of a run going on.
  if (dos::lockCurrentDirectory() == dos::DirectoryLock::Busy) {
    dos::writeErr(std::string(hatch::kAnswerFile) + ": Another run is using this directory\n");
    dos::exitProgram(1);
  }
  dos::atProgramExit(removeAnswerFile);
  try {
    run(argc, argv);
  } catch (const std::bad_alloc&) {
    // What the unwinding freed is enough for the last words; the lines
    // written so far go out first.
    dos::writeErr("Out of memory\n");
    dos::exitProgram(1);
  }
}

}  // namespace qvb::driver
