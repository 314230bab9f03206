#include "check/findings.h"

#include "platform/dos.h"

namespace qvb::check {

void report(Findings& findings, Level level, std::string_view text) {
  const char* label = "ok      ";
  if (level == Level::Warning) {
    label = "warning ";
    ++findings.warnings;
  } else if (level == Level::Problem) {
    label = "problem ";
    ++findings.problems;
  }
  if (level == Level::Ok && findings.quiet) return;
  dos::writeOut(std::string(label) + std::string(text) + "\n");
}

std::string shownPath(std::string_view dosPath) {
  // A path on a drive is where the host path helps: it shows the mapping.
  std::string host;
  if (dosPath.size() < 2 || dosPath[1] != ':' ||
      dos::resolvePath(dosPath, dos::PathKind::AsGiven, host) != 0 || host == dosPath) {
    return std::string(dosPath);
  }
  return std::string(dosPath) + " (host " + host + ")";
}

std::string whyMissing(std::string_view dosPath, int err) {
  const std::string variable = dos::unmappedDriveVariable(dosPath);
  if (!variable.empty()) {
    return "its drive " + std::string(dosPath.substr(0, 2)) + " is not mapped: set " + variable +
           " to the host directory of that drive";
  }
  return dos::errorText(err);
}

}  // namespace qvb::check
