// The console on a POSIX host: code page 437 bytes as they are when
// redirected, their UTF-8 forms on a UTF-8 terminal.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/dos.h"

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

struct Stream {
  int fd;
  int translate = -1;  // unknown until first use
  std::string pending;
};

Stream& outStream() {
  static Stream s{STDOUT_FILENO, -1, {}};
  return s;
}

Stream& errStream() {
  static Stream s{STDERR_FILENO, -1, {}};
  return s;
}

void append(Stream& s, std::string_view text) {
  if (s.translate < 0) s.translate = (::isatty(s.fd) == 1 && localeIsUtf8()) ? 1 : 0;
  if (s.translate == 0) {
    s.pending.append(text);
    return;
  }
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 128) {
      s.pending += c;
    } else {
      s.pending.append(cp437HighToUtf8(byte));
    }
  }
}

void drain(Stream& s) {
  std::size_t done = 0;
  while (done < s.pending.size()) {
    ssize_t put = ::write(s.fd, s.pending.data() + done, s.pending.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;  // a closed console: nothing more can be shown
    done += static_cast<std::size_t>(put);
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
  if (::isatty(STDOUT_FILENO) == 1) writeOut("\x1b[2J\x1b[H");
}

}  // namespace dos
