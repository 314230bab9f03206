#include "check/findings.h"

#include "common/ascii.h"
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

namespace {

// A drive whose variable names a directory that is not there (a typing
// error in it, a disk not mounted) hides every path on it, and no host path
// can be shown for them: the mapping itself is what to name.
std::string missingDriveRoot(std::string_view dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':') return {};
  const std::string drive = std::string(dosPath.substr(0, 2)) + "\\";
  std::string root;
  // Where drives are the host's own, the root is the DOS path itself.
  if (dos::resolvePath(drive, dos::PathKind::AsGiven, root) != 0 || root == drive) return {};
  const int err = dos::directoryError(drive, dos::PathKind::AsGiven);
  if (err == 0) return {};
  return "its drive " + std::string(dosPath.substr(0, 2)) + " is mapped to " + root + ": " +
         dos::errorText(err) + ": check QVB_DRIVE_" + upperAscii(dosPath[0]);
}

}  // namespace

std::string whyMissing(std::string_view dosPath, int err) {
  const std::string variable = dos::unmappedDriveVariable(dosPath);
  if (!variable.empty()) {
    return "its drive " + std::string(dosPath.substr(0, 2)) + " is not mapped: set " + variable +
           " to the host directory of that drive";
  }
  if (std::string why = missingDriveRoot(dosPath); !why.empty()) return why;
  return dos::errorText(err);
}

}  // namespace qvb::check
