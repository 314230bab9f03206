// A child started by hand starts as posix_spawn would start it: the same
// status, the same error when it can't run, the same words, environment,
// standard input, descriptors and signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/posix_internal.h"
#include "scratch_dir.h"

using namespace qvbtest;

namespace {

using Start = int (*)(pid_t&, const char*, char* const[], char* const[], const dos::ChildStart&);

struct Started {
  int error = 0;
  int status = -1;
  bool leftChild = false;  // a child not waited for after a failed start
  std::string out;         // what the child wrote to its standard output
  bool operator==(const Started&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Started& s) {
  return os << "error " << s.error << ", status " << s.status
            << (s.leftChild ? ", a child left" : "") << ", wrote [" << s.out << "]";
}

Started run(Start start, const ScratchDir& dir, const std::vector<std::string>& words,
            const dos::ChildStart& how) {
  std::filesystem::remove(dir.path("OUT"));
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  char* envp[] = {const_cast<char*>("QVB_WORD=in the environment"), nullptr};
  // The child's standard output is OUT.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int out = ::open(dir.path("OUT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::dup2(out, 1);
  ::close(out);
  Started s;
  pid_t pid = 0;
  s.error = start(pid, argv[0], argv.data(), envp, how);
  ::dup2(saved, 1);
  ::close(saved);
  if (s.error == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid) s.status = status;
  } else {
    s.leftChild = ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
  }
  std::ifstream in(dir.path("OUT"));
  std::stringstream text;
  text << in.rdbuf();
  s.out = text.str();
  return s;
}

dos::ChildStart plainStart() {
  dos::ChildStart how;
  ::sigemptyset(&how.mask);
  ::sigemptyset(&how.toDefault);
  return how;
}

// Sets a signal's action for one test and puts it back after it.
struct SignalAction {
  int sig;
  struct sigaction saved {};
  SignalAction(int s, void (*handler)(int)) : sig(s) {
    struct sigaction act {};
    act.sa_handler = handler;
    ::sigaction(sig, &act, &saved);
  }
  ~SignalAction() { ::sigaction(sig, &saved, nullptr); }
};

}  // namespace

TEST(ChildStart, StartsAsTheLibrarysSpawn) {
  ScratchDir dir;
  dir.write("exit7.sh", "#!/bin/sh\nexit 7\n");
  ::chmod(dir.path("exit7.sh").c_str(), 0755);
  dir.write("not-executable.sh", "#!/bin/sh\nexit 0\n");
  dir.write("garbage", "\x01\x02\x03 not a program\n");
  ::chmod(dir.path("garbage").c_str(), 0755);
  dir.makeDir("directory");
  const std::string report = "printf '%s|' \"$0\" \"$@\" \"$QVB_WORD\"";
  struct Case {
    const char* what;
    std::vector<std::string> words;
  } cases[] = {
      {"exits 0", {"/bin/true"}},
      {"exits 1", {"/bin/false"}},
      {"a script", {dir.path("exit7.sh")}},
      {"ends by a signal", {"/bin/sh", "-c", "kill -TERM $$"}},
      {"words and environment", {"/bin/sh", "-c", report, "zero", "one", "", "three words"}},
      {"no such file", {dir.path("missing")}},
      {"through a file", {dir.path("exit7.sh") + "/x"}},
      {"no execute permission", {dir.path("not-executable.sh")}},
      {"no program", {dir.path("garbage")}},
      {"a directory", {dir.path("directory")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Started plain = run(dos::startChildPlain, dir, c.words, plainStart());
    EXPECT_EQ(run(dos::startChild, dir, c.words, plainStart()), plain);
    EXPECT_FALSE(plain.leftChild);
  }
  // The cases are what they say.
  EXPECT_EQ(run(dos::startChild, dir, {"/bin/false"}, plainStart()).status, 1 << 8);
  EXPECT_EQ(run(dos::startChild, dir, {dir.path("missing")}, plainStart()).error, ENOENT);
  EXPECT_EQ(run(dos::startChild, dir, {dir.path("garbage")}, plainStart()).error, ENOEXEC);
  EXPECT_EQ(run(dos::startChild, dir, {"/bin/sh", "-c", report, "zero", "one"}, plainStart()).out,
            "zero|one|in the environment|");
}

// The mask given, an ignored signal named set to its default and one not
// named still ignored; standard input from the descriptor given (a file, a
// pipe, or its own standard input, each closed at exec), and no other
// descriptor more than a spawn's.
TEST(ChildStart, SignalsAndDescriptorsAsTheLibrarysSpawn) {
  ScratchDir dir;
  const SignalAction ignoredStays(SIGUSR1, SIG_IGN);
  const SignalAction ignoredSetBack(SIGHUP, SIG_IGN);
  dos::ChildStart how = plainStart();
  ::sigaddset(&how.mask, SIGUSR2);
  ::sigaddset(&how.mask, SIGWINCH);
  ::sigaddset(&how.toDefault, SIGHUP);
  const std::vector<std::string> signals = {"/bin/grep", "-E", "^Sig(Blk|Ign)",
                                            "/proc/self/status"};
  const auto bits = [](const Started& s, const char* field) {
    const std::size_t at = s.out.find(field);
    return at == std::string::npos ? 0ull : std::stoull(s.out.substr(at + 8), nullptr, 16);
  };
  const auto bit = [](int sig) { return 1ull << (sig - 1); };
  const Started plain = run(dos::startChildPlain, dir, signals, how);
  const Started fast = run(dos::startChild, dir, signals, how);
  // The library's spawn leaves its own two signals (of the real-time ones)
  // ignored in the program; an exec after a fork doesn't.
  const auto ignored = [&bits](const Started& s) { return bits(s, "SigIgn:\t") & 0x7FFFFFFFull; };
  for (const Started& s : {plain, fast}) {
    EXPECT_EQ(bits(s, "SigBlk:\t"), bit(SIGUSR2) | bit(SIGWINCH)) << s;
    EXPECT_EQ(ignored(s) & (bit(SIGUSR1) | bit(SIGHUP)), bit(SIGUSR1)) << s;
  }
  EXPECT_EQ(ignored(fast), ignored(plain)) << fast;

  const std::vector<std::string> input = {"/bin/sh", "-c", "cat; ls /proc/$$/fd 2>/dev/null"};
  const std::string file = dir.write("INPUT", "0\r\nfrom a file\r\n");
  enum class From { File, Pipe, ItsOwnStandardInput };
  for (From from : {From::File, From::Pipe, From::ItsOwnStandardInput}) {
    SCOPED_TRACE(static_cast<int>(from));
    std::vector<Started> seen;
    for (Start start : {dos::startChildPlain, dos::startChild}) {
      int fds[2] = {-1, -1};
      int savedInput = -1;
      if (from == From::Pipe) {
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ASSERT_EQ(::write(fds[1], "through a pipe\n", 15), 15);
        ::close(fds[1]);
        how.input = fds[0];
      } else {
        how.input = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      }
      if (from == From::ItsOwnStandardInput) {
        // The file as this process's standard input, closed at exec.
        savedInput = ::dup(0);
        ::dup2(how.input, 0);
        ::fcntl(0, F_SETFD, FD_CLOEXEC);
        ::close(how.input);
        how.input = 0;
      }
      seen.push_back(run(start, dir, input, how));
      if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
      } else {
        ::close(how.input);
      }
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(
        seen[0].out.rfind(from == From::Pipe ? "through a pipe\n" : "0\r\nfrom a file\r\n", 0), 0u)
        << seen[0];
  }
}
