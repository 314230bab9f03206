// A stand-in for HATCH.EXE on Windows: appends to %FAKE_HATCH_LOG% what it
// was given, in the log of the POSIX stand-in (fake_hatch_log.h: its words as the C
// runtime splits them, its command tail as the command interpreter passed
// it, all of its standard input, whether QV-BROOD.$$$ was there), and exits
// with the next code of %FAKE_HATCH_CODES% ("0,3,0"; the last repeats), or 0.
// With %FAKE_HATCH_WAIT% set to a file name, it waits (at most 30 seconds)
// until that file exists before it exits.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_hatch_log.h"

namespace {

// The command line after the program's own name: what DOS calls the tail.
std::string commandTail() {
  std::string line = ::GetCommandLineA();
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    i = line.find('"', 1);
    i = i == std::string::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  return line.substr(i);
}

}  // namespace

int main(int argc, char** argv) {
  ::_setmode(0, _O_BINARY);
  std::string input;
  char buf[4096];
  int n = 0;
  while ((n = ::_read(0, buf, sizeof buf)) > 0) input.append(buf, static_cast<std::size_t>(n));
  const bool answer = ::GetFileAttributesA("QV-BROOD.$$$") != INVALID_FILE_ATTRIBUTES;
  int callIndex = 0;
  if (const char* logPath = std::getenv("FAKE_HATCH_LOG")) {
    callIndex = fakehatch::callsSoFar(logPath);
    const std::string tail = commandTail();
    fakehatch::appendRecord(logPath, fakehatch::logRecord(argc, argv, &tail, answer, input));
  }
  if (const char* wait = std::getenv("FAKE_HATCH_WAIT")) {
    for (int i = 0; i < 3000 && ::GetFileAttributesA(wait) == INVALID_FILE_ATTRIBUTES; ++i) {
      ::Sleep(10);
    }
  }
  return fakehatch::codeOfCall(callIndex).value_or(0);
}
