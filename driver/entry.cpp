#include "driver/entry.h"

#include "bbs/status_file.h"
#include "driver/screens.h"
#include "driver/walk.h"
#include "hatch/dup_lists.h"
#include "hatch/hatch_runner.h"
#include "platform/dos.h"

namespace qvb::driver {

void removeAnswerFile() { dos::removeFileAnyCase(hatch::kAnswerFile); }

void runQvBrood(int argc, char** argv) {
  dos::atProgramExit(removeAnswerFile);
  if (argc != 3) {
    showSyntax();
    dos::exitProgram(1);
  }
  showTitle();
  CurrentEntry entry;
  bbs::readDataDirectory(entry);
  if (!hatch::readDupDirectory(entry, argv[1])) dos::exitProgram(1);
  dos::TextReader areaList;
  if (int err = dos::openText("QV-BROOD.CFG", dos::PathKind::AsGiven, areaList); err != 0) {
    dos::reportSystemError("QV-BROOD.CFG", err);
    dos::exitProgram(1);
  }
  dos::setDirectoryCaching(true);
  walkAreas(entry, areaList, HatchArguments{argv[1], argv[2]});
  dos::closeText(areaList);
  dos::exitProgram(0);
}

}  // namespace qvb::driver
