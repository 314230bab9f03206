// What the hosts' DOS layers share: the DOS order of looking for a program
// and the console's buffering. Each host implements the functions marked
// "Host" over its own services.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace dos {

bool hasDirectoryPart(std::string_view name);
// DOS reads a last component "FILE." (one dot, at its end) as FILE, the file
// without extension. Over wchar_t too, for the Windows host's names.
template <class Char>
std::basic_string_view<Char> withoutFinalDot(std::basic_string_view<Char> name) {
  if (name.size() > 1 && name.back() == Char('.') && name.find(Char('.')) == name.size() - 1) {
    name.remove_suffix(1);
  }
  return name;
}
inline std::string_view withoutFinalDot(std::string_view name) {
  return withoutFinalDot<char>(name);
}
// The name as written, then with .COM and then .EXE when it has no extension.
std::vector<std::string> programNameVariants(std::string_view name);
// Host: the program that the first of `names` to be found stands for, the
// DOS way (the path itself; for a bare name the current directory, then
// PATH): each name is looked for everywhere before the next. Empty when
// there is none.
std::string findProgramAmong(const std::vector<std::string>& names, ProgramSearch search);

enum class ConsoleStream { Out, Err };
// Host: true when the stream is a terminal (a console), asked once.
bool consoleIsTerminal(ConsoleStream stream);
// Host: adds `text` to `pending` as the host's console is to get it.
void consoleAppend(ConsoleStream stream, std::string_view text, std::string& pending);
// Host: writes `pending` to the stream and empties it. Returns 0, or the
// error that kept it from taking all of it (the rest is dropped).
int consoleWrite(ConsoleStream stream, std::string& pending);
// The first error in writing standard output, or 0.
int standardOutputError();

// The platform's own work at exit (its caches' tear-down), done after
// every handler registered with atProgramExit, which may still use them.
// One handler.
void atPlatformExit(void (*handler)());

// What a program ending by a signal does first: the handlers registered
// with atProgramExit run (once) and the output is written out.
void cleanUpBeforeSignalEnd();

}  // namespace dos
