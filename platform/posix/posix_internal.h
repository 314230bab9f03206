// What the POSIX files of the DOS layer share among themselves.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/dos.h"

namespace dos {

// Resolves `rest` (DOS components) below the host directory `base`.
// `knownMissing` is set when a component is known not to exist.
int resolveInDirectory(const std::string& base, std::string_view rest, std::string& hostPath,
                       bool* knownMissing);
int resolvePathImpl(std::string_view dosPath, PathKind kind, std::string& hostPath,
                    bool* knownMissing);
// The host path that resolvePathImpl gives when every component of the DOS
// path is there as written; false when the path names none (an unmapped
// drive, too long). A stat of it that succeeds shows that every component
// is there, and resolving then gives this very path.
bool asWrittenPath(std::string_view dosPath, PathKind kind, std::string& hostPath);
FileIdentity identityFromStat(const struct stat& st);
FileIdentity identityOfDescriptor(int fd);
// A regular file that the host may execute.
bool isExecutableFile(const std::string& host);
// A DOS program: a .EXE or .COM file with MZ or ZM at its start, or a .COM
// file that is no host program (no ELF image, no script).
bool isDosProgram(const std::string& hostPath);
// `dir` and `name` joined with one slash.
std::string joinHost(const std::string& dir, std::string_view name);

}  // namespace dos
