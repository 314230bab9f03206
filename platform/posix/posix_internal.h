// What the POSIX files of the DOS layer share among themselves.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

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
// How a child starts: with this signal mask, these signals at their
// default, and `input`, when not -1, as its standard input. Every signal
// given a handler in this process must be among toDefault: until its exec
// the child runs in this process's memory, where a handler must not run.
// (posix_spawn looks for others itself; the fast form doesn't.) An ignored
// signal not named stays ignored.
struct ChildStart {
  sigset_t mask;
  sigset_t toDefault;
  int input = -1;
};
// Starts the program at `path` as posix_spawn would: 0, or the error that
// kept it from running (the child is then gone). startChild is the fast
// form, startChildPlain posix_spawn itself, which the tests hold it to.
int startChild(pid_t& pid, const char* path, char* const argv[], char* const envp[],
               const ChildStart& how);
int startChildPlain(pid_t& pid, const char* path, char* const argv[], char* const envp[],
                    const ChildStart& how);
// `dir` and `name` joined with one slash.
std::string joinHost(const std::string& dir, std::string_view name);

}  // namespace dos
