// The console's two streams, the same on every host: standard output is
// buffered (by the line on a terminal), the error stream is written at once,
// after standard output, so that the two keep their order on one screen.
#include <string>

#include "platform/dos.h"
#include "platform/host_neutral.h"

namespace dos {
namespace {

constexpr std::size_t kOutBuffer = std::size_t{64} * 1024;

std::string& pendingOut() {
  static std::string pending;
  return pending;
}

int& outError() {
  static int err = 0;
  return err;
}

void putOut(std::string& text) {
  int err = consoleWrite(ConsoleStream::Out, text);
  if (err != 0 && outError() == 0) outError() = err;
}

void drainOut() { putOut(pendingOut()); }

// What stands before the last line break, written; the line being built
// stays.
void drainCompleteLines() {
  std::string& pending = pendingOut();
  const std::size_t cut = pending.rfind('\n');
  if (cut == std::string::npos) return;
  if (cut + 1 == pending.size()) {
    drainOut();
    return;
  }
  std::string lines = pending.substr(0, cut + 1);
  pending.erase(0, cut + 1);
  putOut(lines);
}

}  // namespace

int standardOutputError() { return outError(); }

void writeOut(std::string_view text) {
  std::string& pending = pendingOut();
  consoleAppend(ConsoleStream::Out, text, pending);
  if (pending.size() >= kOutBuffer) {
    drainOut();
  } else if (consoleIsTerminal(ConsoleStream::Out) && text.find('\n') != std::string_view::npos) {
    // Someone watches a terminal: a line shows as soon as it is complete.
    drainCompleteLines();
  }
}

void writeErr(std::string_view text) {
  flushOut();
  std::string pending;
  consoleAppend(ConsoleStream::Err, text, pending);
  consoleWrite(ConsoleStream::Err, pending);
}

void flushOut() { drainOut(); }

}  // namespace dos
