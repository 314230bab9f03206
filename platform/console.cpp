// The console's two streams, the same on every host: standard output is
// buffered, the error stream is written at once, after standard output, so
// that the two keep their order on one screen.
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

void drainOut() {
  int err = consoleWrite(ConsoleStream::Out, pendingOut());
  if (err != 0 && outError() == 0) outError() = err;
}

}  // namespace

int standardOutputError() { return outError(); }

void writeOut(std::string_view text) {
  std::string& pending = pendingOut();
  consoleAppend(ConsoleStream::Out, text, pending);
  if (pending.size() >= kOutBuffer) drainOut();
}

void writeErr(std::string_view text) {
  flushOut();
  std::string pending;
  consoleAppend(ConsoleStream::Err, text, pending);
  consoleWrite(ConsoleStream::Err, pending);
}

void flushOut() { drainOut(); }

}  // namespace dos
