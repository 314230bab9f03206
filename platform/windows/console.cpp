// The console on Windows: code page 437 bytes written as they are, line
// feeds as carriage return and line feed the way DOS writes text, escape
// sequences understood when the console can be asked to.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/windows/windows_internal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace dos {
namespace {

struct Stream {
  DWORD which;
  std::string pending;
};

Stream& outStream() {
  static Stream s{STD_OUTPUT_HANDLE, {}};
  return s;
}

Stream& errStream() {
  static Stream s{STD_ERROR_HANDLE, {}};
  return s;
}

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

void append(Stream& s, std::string_view text) {
  prepareConsole();
  for (char c : text) {
    if (c == '\n') s.pending += '\r';
    s.pending += c;
  }
}

void drain(Stream& s) {
  HANDLE h = ::GetStdHandle(s.which);
  std::size_t done = 0;
  while (done < s.pending.size() && h != INVALID_HANDLE_VALUE && h != nullptr) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(s.pending.size() - done, 1 << 20));
    // A closed console: nothing more can be shown.
    if (::WriteFile(h, s.pending.data() + done, chunk, &put, nullptr) == 0 || put == 0) break;
    done += put;
  }
  s.pending.clear();
}

constexpr std::size_t kOutBuffer = std::size_t{64} * 1024;

}  // namespace

void writeOut(std::string_view text) {
  Stream& s = outStream();
  append(s, text);
  if (s.pending.size() >= kOutBuffer) drain(s);
}

void writeErr(std::string_view text) {
  drain(outStream());
  Stream& s = errStream();
  append(s, text);
  drain(s);
}

void flushOut() { drain(outStream()); }

void clearScreen() {
  if (isConsole(::GetStdHandle(STD_OUTPUT_HANDLE))) writeOut("\x1b[2J\x1b[H");
}

}  // namespace dos
