// The console on a POSIX host: code page 437 bytes as they are when
// redirected, their UTF-8 forms on a UTF-8 terminal.
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/host_neutral.h"

namespace dos {
namespace {

bool localeIsUtf8() {
  static const bool utf8 = [] {
    // Only the character type is asked; messages stay the host's own.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = old != nullptr ? old : "C";
    std::setlocale(LC_CTYPE, "");
    bool yes = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, saved.c_str());
    return yes;
  }();
  return utf8;
}

int descriptorOf(ConsoleStream stream) {
  return stream == ConsoleStream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

// Whether a stream goes to a UTF-8 terminal, asked once.
bool translates(ConsoleStream stream) {
  static const bool out = consoleIsTerminal(ConsoleStream::Out) && localeIsUtf8();
  static const bool err = consoleIsTerminal(ConsoleStream::Err) && localeIsUtf8();
  return stream == ConsoleStream::Out ? out : err;
}

}  // namespace

bool consoleIsTerminal(ConsoleStream stream) {
  static const bool out = ::isatty(STDOUT_FILENO) == 1;
  static const bool err = ::isatty(STDERR_FILENO) == 1;
  return stream == ConsoleStream::Out ? out : err;
}

void consoleAppend(ConsoleStream stream, std::string_view text, std::string& pending) {
  if (!translates(stream)) {
    pending.append(text);
    return;
  }
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 128) {
      pending += c;
    } else {
      pending.append(cp437HighToUtf8(byte));
    }
  }
}

int consoleWrite(ConsoleStream stream, std::string& pending) {
  const int fd = descriptorOf(stream);
  std::size_t done = 0;
  int err = 0;
  while (done < pending.size()) {
    ssize_t put = ::write(fd, pending.data() + done, pending.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever set up the stream (a pipe
      // whose reader pauses): wait until it takes more.
      struct pollfd ready {
        fd, POLLOUT, 0
      };
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (put <= 0) {
      err = put < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  pending.clear();
  return err;
}

void clearScreen() {
  if (consoleIsTerminal(ConsoleStream::Out)) writeOut("\x1b[2J\x1b[H");
}

}  // namespace dos
