// The console on Windows: code page 437 bytes written as they are, line
// feeds as carriage return and line feed the way DOS writes text, escape
// sequences understood when the console can be asked to.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/host_neutral.h"
#include "platform/windows/windows_internal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace dos {
namespace {

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode) != 0;
}

// What the console was before this program changed it, put back at exit.
struct ConsoleState {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD mode = 0;
  UINT codePage = 0;
};

ConsoleState& savedConsole() {
  static ConsoleState s;
  return s;
}

void restoreConsole() {
  const ConsoleState& s = savedConsole();
  ::SetConsoleMode(s.handle, s.mode);
  ::SetConsoleOutputCP(s.codePage);
}

// On a console: code page 437 for the glyphs, escape sequences for the colours.
void prepareConsole() {
  static bool done = false;
  if (done) return;
  done = true;
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ConsoleState& s = savedConsole();
  if (!isConsole(h) || ::GetConsoleMode(h, &s.mode) == 0) return;
  s.handle = h;
  s.codePage = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(437);
  ::SetConsoleMode(h, s.mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  std::atexit(restoreConsole);
}

}  // namespace

bool consoleIsTerminal(ConsoleStream stream) {
  static const bool out = isConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
  static const bool err = isConsole(::GetStdHandle(STD_ERROR_HANDLE));
  return stream == ConsoleStream::Out ? out : err;
}

void consoleAppend(ConsoleStream, std::string_view text, std::string& pending) {
  prepareConsole();
  for (char c : text) {
    if (c == '\n') pending += '\r';
    pending += c;
  }
}

int consoleWrite(ConsoleStream stream, std::string& pending) {
  HANDLE h = ::GetStdHandle(stream == ConsoleStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  std::size_t done = 0;
  int err = 0;
  while (done < pending.size() && h != INVALID_HANDLE_VALUE && h != nullptr) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(pending.size() - done, 1 << 20));
    if (::WriteFile(h, pending.data() + done, chunk, &put, nullptr) == 0) {
      err = ::GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
      break;
    }
    if (put == 0 && ::GetFileType(h) == FILE_TYPE_PIPE) {
      // A pipe set to no-wait takes nothing while it is full: wait for its
      // reader. A pipe whose reader is gone fails the write instead.
      ::Sleep(1);
      continue;
    }
    if (put == 0) {
      err = EIO;
      break;
    }
    done += put;
  }
  pending.clear();
  return err;
}

void clearScreen() {
  if (isConsole(::GetStdHandle(STD_OUTPUT_HANDLE))) writeOut("\x1b[2J\x1b[H");
}

}  // namespace dos
