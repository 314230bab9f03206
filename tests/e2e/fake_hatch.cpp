// A stand-in for HATCH.EXE: appends to $FAKE_HATCH_LOG what it was given
// (its words, all of its standard input, whether QV-BROOD.$$$ was there) and
// exits with the next code of $FAKE_HATCH_CODES ("0,3,0"; the last repeats),
// or with the code that the table in $FAKE_HATCH_TABLE names for the file of
// its /F word (records of the name, a NUL and the code byte, as the DOS test
// HATCH reads them), or 0. $FAKE_HATCH_ACTION can make it misbehave:
//   noread      exit without reading standard input
//   kill:N      end by signal N (after logging)
//   sleep:MS    sleep before exiting
//   append:FILE append "<file name from /F>\r\n" to FILE (a duplicate list)
//   newfile:DIR create "<file name from /F>.TIC" in DIR (a file each run)
//   remove:FILE delete FILE (the Tick configuration, a file on disk...)
//   copy:FROM:TO write FROM's bytes over TO, in place (no colon in either)
//   rename:FROM:TO rename FROM to TO
//   noenv:NAME  exit with 9 when the variable NAME is in the environment
//   settime:FILE:SECONDS set FILE's access and modification times back to
//               SECONDS since 1970, as cp -p or touch -d do
//   wait:FILE   wait until FILE exists (at most 30 seconds)
//   fds:FILE    first of all, write to FILE what descriptors 0, 1 and 2 are
//               (a line each: the file they name, or "closed")
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fake_hatch_log.h"

namespace {

// Before anything is opened, which could take a closed descriptor's place.
void writeDescriptors(const std::string& action) {
  std::size_t at = action.find("fds:");
  if (at == std::string::npos) return;
  std::string out;
  for (int fd = 0; fd <= 2; ++fd) {
    char target[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    out += n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "closed";
    out += "\n";
  }
  std::string file = action.substr(at + 4, action.find(';', at) - at - 4);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
    std::abort();
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const char* actionEnv = std::getenv("FAKE_HATCH_ACTION");
  std::string action = actionEnv != nullptr ? actionEnv : "";
  writeDescriptors(action);
  const char* logPath = std::getenv("FAKE_HATCH_LOG");
  std::string input;
  if (action != "noread") {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(0, buf, sizeof buf)) > 0) input.append(buf, static_cast<std::size_t>(n));
  }
  struct stat st {};
  bool answer = ::stat("QV-BROOD.$$$", &st) == 0;
  int callIndex = 0;
  if (logPath != nullptr) {
    callIndex = fakehatch::callsSoFar(logPath);
    fakehatch::appendRecord(logPath, fakehatch::logRecord(argc, argv, nullptr, answer, input));
  }
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "/F", 2) == 0) file = argv[i] + 2;
  }
  for (std::size_t start = 0; start < action.size();) {
    std::size_t end = action.find(';', start);
    std::string one =
        action.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? action.size() : end + 1;
    if (one.rfind("kill:", 0) == 0) {
      // A sanitizer's own handler would turn SIGSEGV into an exit code.
      int sig = std::atoi(one.c_str() + 5);
      ::signal(sig, SIG_DFL);
      ::kill(::getpid(), sig);
    }
    if (one.rfind("sleep:", 0) == 0)
      ::usleep(static_cast<useconds_t>(std::atoi(one.c_str() + 6)) * 1000);
    if (one.rfind("append:", 0) == 0) {
      std::ofstream dup(one.substr(7), std::ios::binary | std::ios::app);
      dup << file << "\r\n";
    }
    if (one.rfind("wait:", 0) == 0) {
      struct stat there {};
      for (int i = 0; i < 3000 && ::stat(one.c_str() + 5, &there) != 0; ++i) ::usleep(10000);
    }
    if (one.rfind("newfile:", 0) == 0) {
      std::ofstream(one.substr(8) + "/" + file + ".TIC", std::ios::binary);
    }
    if (one.rfind("remove:", 0) == 0) ::unlink(one.substr(7).c_str());
    if (one.rfind("copy:", 0) == 0) {
      const std::size_t colon = one.find(':', 5);
      std::ifstream from(one.substr(5, colon - 5), std::ios::binary);
      std::ofstream to(one.substr(colon + 1), std::ios::binary | std::ios::trunc);
      to << from.rdbuf();
    }
    if (one.rfind("noenv:", 0) == 0 && std::getenv(one.substr(6).c_str()) != nullptr) return 9;
    if (one.rfind("rename:", 0) == 0) {
      const std::size_t colon = one.find(':', 7);
      std::rename(one.substr(7, colon - 7).c_str(), one.substr(colon + 1).c_str());
    }
    if (one.rfind("settime:", 0) == 0) {
      const std::size_t colon = one.rfind(':');
      const struct timespec when = {std::atol(one.c_str() + colon + 1), 0};
      const struct timespec times[2] = {when, when};
      ::utimensat(AT_FDCWD, one.substr(8, colon - 8).c_str(), times, 0);
    }
  }
  const std::optional<int> code = fakehatch::codeOfCall(callIndex);
  if (const char* t = std::getenv("FAKE_HATCH_TABLE"); t != nullptr && !code) {
    std::ifstream in(t, std::ios::binary);
    std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t p = 0; p < table.size();) {
      const std::size_t nul = table.find('\0', p);
      if (nul == std::string::npos || nul + 1 >= table.size()) break;
      if (table.compare(p, nul - p, file) == 0) return static_cast<unsigned char>(table[nul + 1]);
      p = nul + 2;
    }
  }
  return code.value_or(0);
}
