// Finding and running programs on a POSIX host, the way DOS finds and runs
// them: COMSPEC's value as a DOS path, .COM and .EXE tried, PATH searched.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "platform/dos.h"
#include "platform/host_neutral.h"
#include "platform/name_hash.h"
#include "platform/posix/dir_cache.h"
#include "platform/posix/posix_internal.h"

extern char** environ;

namespace dos {

namespace {

// Programs that access said this process may execute, with their identity
// then and whether their first bytes are a DOS program's: the interpreter
// and HATCH are checked again at every file hatched.
struct Executable {
  std::string host;
  FileSnapshot snapshot;
  bool dos = false;
};
constexpr std::size_t kExecutablesKept = 4;
Executable executables[kExecutablesKept];
std::size_t nextExecutable = 0;
// The one isExecutableFile said yes to last; none after a no.
const Executable* lastTaken = nullptr;

}  // namespace

bool isExecutableFile(const std::string& host) {
  lastTaken = nullptr;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A chmod, chown or ACL changes the file's change time: a file settled
  // when access said yes, and whose identity is as it was, still may be
  // executed.
  const FileIdentity now = identityFromStat(st);
  for (const Executable& e : executables) {
    if (e.host == host && unchangedSince(e.snapshot, now)) {
      lastTaken = &e;
      return true;
    }
  }
  if (::access(host.c_str(), X_OK) != 0) return false;
  Executable& taken = executables[nextExecutable];
  taken = {host, snapshotAfterRead(now), isDosProgram(host)};
  nextExecutable = (nextExecutable + 1) % kExecutablesKept;
  lastTaken = &taken;
  return true;
}

namespace {

// A place to look for programs, read at most once for all the names looked
// for: the entries that equal one of them ignoring ASCII case.
struct Place {
  std::string dir;
  bool read = false;
  bool readable = false;
  std::vector<std::string> entries;
};

// `name` in the place as a DOS lookup finds it: as written, else the first
// in byte order of the names that equal it ignoring case. Empty when none
// (or the place can't be read, which leaves the name unknown).
std::string lookUp(Place& place, std::string_view name, const std::vector<std::string>& all) {
  std::string host;
  if (dircache::enabled()) {
    bool missing = false;
    return resolveInDirectory(place.dir, name, host, &missing) == 0 && !missing ? host : "";
  }
  struct stat st {};
  host = joinHost(place.dir, name);
  if (::lstat(host.c_str(), &st) == 0) return host;
  if (!place.read) {
    place.read = true;
    if (DIR* d = ::opendir(place.dir.c_str())) {
      place.readable = true;
      while (struct dirent* e = ::readdir(d)) {
        const std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (std::any_of(all.begin(), all.end(),
                        [&](const std::string& n) { return qvb::equalIgnoringCase(entry, n); })) {
          place.entries.emplace_back(entry);
        }
      }
      ::closedir(d);
    }
  }
  const std::string* first = nullptr;
  for (const std::string& entry : place.entries) {
    if (qvb::equalIgnoringCase(entry, name) && (first == nullptr || entry < *first)) first = &entry;
  }
  return first == nullptr ? std::string() : joinHost(place.dir, *first);
}

// "." and each directory of PATH, each once: a directory that PATH names
// again (/bin beside /usr/bin, where one is a link to the other) holds
// nothing the first look didn't find.
std::vector<Place> placesToLook() {
  std::vector<Place> places;
  std::vector<std::pair<dev_t, ino_t>> seen;
  const auto add = [&](std::string_view dir) {
    struct stat st {};
    // Through the directory cache a second look reads nothing again.
    if (!dircache::enabled() && ::stat(std::string(dir).c_str(), &st) == 0) {
      const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) return;
      seen.push_back(id);
    }
    places.push_back(Place{std::string(dir), false, false, {}});
  };
  add(".");
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) add(dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return places;
}

}  // namespace

std::string findProgramAmong(const std::vector<std::string>& names, ProgramSearch search) {
  const auto isProgram = [search](const std::string& host) {
    return isExecutableFile(host) || (search == ProgramSearch::AlsoDos && isDosProgram(host));
  };
  if (names.empty() || names[0].empty()) return {};
  std::string host;
  if (hasDirectoryPart(names[0])) {
    // COMSPEC is looked for at every file hatched, and is nearly always
    // spelt as on disk: a program found as written is what resolving its
    // name would find, without a lookup of each directory on the way.
    for (const std::string& name : names) {
      for (const std::string& v : programNameVariants(name)) {
        if (asWrittenPath(v, PathKind::AsGiven, host) && isProgram(host)) return host;
        if (resolvePath(v, PathKind::AsGiven, host) == 0 && isProgram(host)) return host;
      }
    }
    return {};
  }
  // Every variant of every name, in DOS's order; "FILE." is FILE.
  std::vector<std::vector<std::string>> variants;
  std::vector<std::string> all;
  for (const std::string& name : names) {
    variants.push_back(programNameVariants(name));
    for (std::string& v : variants.back()) {
      v = std::string(withoutFinalDot(v));
      all.push_back(v);
    }
  }
  std::vector<Place> places = placesToLook();
  for (const std::vector<std::string>& tried : variants) {
    for (Place& place : places) {
      for (const std::string& v : tried) {
        // Where no listing is kept the lookup would try the name as written
        // first: the program's own check does that.
        if (dircache::enabled() && dircache::knownListing(place.dir) == nullptr &&
            isProgram(joinHost(place.dir, v))) {
          return joinHost(place.dir, v);
        }
        host = lookUp(place, v, all);
        if (!host.empty() && isProgram(host)) return host;
      }
    }
  }
  return {};
}

namespace {

ChildResult resultOf(int status) {
  if (WIFEXITED(status)) return {ChildResult::End::Exited, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return {ChildResult::End::Signalled, WTERMSIG(status)};
  return {};
}

// --- the signals that ask a run to end, while a child runs ---------------

// Ctrl-C, kill's default and a hangup. Come while a child runs, the child is
// waited for, and then the program ends by the signal, its clean-up done.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

volatile sig_atomic_t endSignal = 0;
volatile sig_atomic_t runningChild = 0;
volatile sig_atomic_t isSessionLeader = 0;

// Caught from the first child on, for as long as the program runs; a
// signal the program was started ignoring (nohup) stays ignored.
bool endSignalsCaught = false;
bool caught[kEndSignalCount] = {};
struct sigaction startAction[kEndSignalCount];

// The file an end signal removes when no child runs (see
// removeIfSignalled): set and read as one pointer.
constexpr std::size_t kRemovedNameMax = 64;
char removedNames[2][kRemovedNameMax + 1] = {};
const char* volatile removedBySignal = nullptr;

// Whether the child got the same signal: the terminal sends Ctrl-C to its
// whole foreground group, the child included, and a hangup to the session
// leader alone (to the foreground group only when the leader ends). Any
// other sender (kill PID) meant this process alone.
bool childGotItToo(int sig, const siginfo_t* info) {
#ifdef SI_KERNEL
  if (info == nullptr || info->si_code != SI_KERNEL) return false;
#else
  if (info == nullptr || info->si_code == SI_USER || info->si_code == SI_QUEUE) return false;
#endif
  return sig != SIGHUP || isSessionLeader == 0;
}

void onEndSignal(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  if (runningChild == 0) {
    // No child runs: the signal does what it did before it was caught,
    // once this handler returns and unblocks it. The exit handlers can't
    // run here; the one file that must not outlive the program goes.
    if (const char* name = removedBySignal) ::unlink(name);
    for (std::size_t i = 0; i < kEndSignalCount; ++i) {
      if (kEndSignals[i] == sig) ::sigaction(sig, &startAction[i], nullptr);
    }
    ::raise(sig);
    errno = saved;
    return;
  }
  if (endSignal == 0) endSignal = sig;
  if (!childGotItToo(sig, info)) ::kill(runningChild, sig);
  errno = saved;
}

struct EndSignals {
  sigset_t blocked;
  sigset_t oldMask;
};

// Caught once, at the first child (or the first file to remove): each
// child then costs no change of the actions, only of the mask.
void catchOnce() {
  if (endSignalsCaught) return;
  endSignalsCaught = true;
  // Only setsid makes a process a session leader, and this one never calls
  // it: asked once.
  isSessionLeader = ::getsid(0) == ::getpid() ? 1 : 0;
  struct sigaction act {};
  act.sa_sigaction = onEndSignal;
  act.sa_flags = SA_SIGINFO;  // no SA_RESTART: the wait is to see it
  ::sigfillset(&act.sa_mask);
  for (std::size_t i = 0; i < kEndSignalCount; ++i) {
    // Caught and told what it was in one call; one that was ignored goes
    // back to being ignored before it is unblocked, so nothing sent
    // meanwhile is taken.
    caught[i] = ::sigaction(kEndSignals[i], &act, &startAction[i]) == 0;
    if (caught[i] && startAction[i].sa_handler == SIG_IGN) {
      ::sigaction(kEndSignals[i], &startAction[i], nullptr);
      caught[i] = false;
    }
  }
}

// Blocked until the child is known.
void catchEndSignals(EndSignals& s) {
  ::sigemptyset(&s.blocked);
  for (int sig : kEndSignals) ::sigaddset(&s.blocked, sig);
  ::sigprocmask(SIG_BLOCK, &s.blocked, &s.oldMask);
  catchOnce();
}

void childKnown(EndSignals& s, pid_t pid) {
  runningChild = pid;
  ::sigprocmask(SIG_SETMASK, &s.oldMask, nullptr);
}

// The child has ended: the program goes on, or ends by the signal that
// came while the child ran.
void releaseEndSignals(EndSignals& s) {
  ::sigprocmask(SIG_BLOCK, &s.blocked, nullptr);
  runningChild = 0;
  const int sig = endSignal;
  endSignal = 0;
  if (sig != 0) {
    cleanUpBeforeSignalEnd();
    ::signal(sig, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
  }
  ::sigprocmask(SIG_SETMASK, &s.oldMask, nullptr);
}

// Starts the program with the words as given (up to an empty one, which
// ends a DOS argument list), `input` (-1: this one's) as its standard
// input, and waits for it; `started` runs in between. When the child
// can't be started, `startError` gets the host's error.
template <typename Started>
ChildResult spawnAndWait(const std::string& host, const std::vector<std::string>& args, int input,
                         char* const* env, int& startError, Started started) {
  std::vector<char*> argv;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && args[i].empty()) break;
    argv.push_back(const_cast<char*>(args[i].c_str()));
  }
  argv.push_back(nullptr);
  flushOut();
  EndSignals signals;
  catchEndSignals(signals);
  // The child starts with the signal mask the program had, and the
  // signals caught here at their default, as an exec would leave them
  // (they are the only ones this program gives a handler). One that was
  // ignored stays ignored.
  ChildStart how;
  how.mask = signals.oldMask;
  ::sigemptyset(&how.toDefault);
  for (std::size_t i = 0; i < kEndSignalCount; ++i) {
    if (caught[i]) ::sigaddset(&how.toDefault, kEndSignals[i]);
  }
  how.input = input;
  pid_t pid = 0;
  startError = startChild(pid, host.c_str(), argv.data(), env, how);
  childKnown(signals, startError == 0 ? pid : 0);
  started();
  int status = 0;
  bool waited = startError == 0;
  while (waited && ::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) waited = false;
  }
  releaseEndSignals(signals);
  if (startError != 0 || !waited) return {};
  return resultOf(status);
}

// How a caller hands the interpreter the program it found: NAME=PATH.
constexpr const char* kFoundProgram = "QVB_PROGRAM";

// What a pipe surely holds before anyone reads it.
constexpr std::size_t kPipeSurelyHolds = 4096;

}  // namespace

const char* environmentValue(const char* name) { return std::getenv(name); }

void removeIfSignalled(std::string_view name) {
  if (name.empty() || name.size() > kRemovedNameMax) {
    removedBySignal = nullptr;
    return;
  }
  // Written into the buffer not in use, then handed over whole: a handler
  // never sees a name half written.
  char* into = removedNames[removedBySignal == removedNames[0] ? 1 : 0];
  std::memcpy(into, name.data(), name.size());
  into[name.size()] = '\0';
  removedBySignal = into;
  if (!endSignalsCaught) {
    // Blocked while they are caught, as at a child: one started ignored
    // is ignored again before anything sent meanwhile can be taken.
    EndSignals signals;
    catchEndSignals(signals);
    ::sigprocmask(SIG_SETMASK, &signals.oldMask, nullptr);
  }
}

std::string_view usualInterpreter() { return "qv-command"; }

std::string_view programFileNeeds() { return "a host program needs execute permission: chmod +x"; }

ChildResult runProgram(const std::vector<std::string>& args, std::string_view interpreterRuns) {
  if (args.empty() || commandTailLength(args) > kCommandTailMax) return {};
  std::string host = findProgram(args[0], false);
  if (host.empty()) return {};
  int startError = 0;
  // The interpreter would read the current directory and every PATH
  // directory before the program's for every file hatched; here they are
  // kept, and watched. Its environment is this one's with the answer.
  // A hand-over in this program's own environment is none of its making:
  // it is never passed on.
  // Only a host program is handed over, which the interpreter then starts
  // without looking at it again; for a DOS one it makes its own checks.
  std::string found = interpreterRuns.empty() || !dircache::enabled()
                          ? std::string()
                          : findProgram(interpreterRuns, true, ProgramSearch::AlsoDos);
  if (lastTaken == nullptr || lastTaken->host != found || lastTaken->dos) found.clear();
  const std::string prefix = std::string(kFoundProgram) + "=";
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.push_back(*e);
  }
  std::string handed = prefix + std::string(interpreterRuns) + "=" + found;
  if (!found.empty()) env.push_back(handed.data());
  env.push_back(nullptr);
  return spawnAndWait(host, args, -1, env.data(), startError, [] {});
}

std::string programFoundByCaller(std::string_view name) {
  const char* value = std::getenv(kFoundProgram);
  std::string handed = value != nullptr ? value : "";
  ::unsetenv(kFoundProgram);
  if (handed.size() <= name.size() || handed.compare(0, name.size(), name) != 0 ||
      handed[name.size()] != '=') {
    return {};
  }
  return handed.substr(name.size() + 1);
}

ChildResult runProgramWithInput(const std::string& hostProgram,
                                const std::vector<std::string>& args, ChildInput& input) {
  int fds[2] = {-1, -1};
  int from = -1;
  std::size_t early = 0;
  if (input.file.isOpen()) {
    from = static_cast<int>(input.file.handle);
  } else if (input.fromBytes) {
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      input.startError = errno;
      return {};
    }
    // The line goes into the pipe before the program starts, so a program
    // that never reads it can't make this write fail; only what the pipe
    // can't hold waits until the program runs and reads it.
    early = std::min(input.bytes.size(), kPipeSurelyHolds);
    BinaryFile writeEnd{fds[1]};
    writeBinary(writeEnd, input.bytes.data(), early);
    from = fds[0];
  }
  ChildResult result = spawnAndWait(hostProgram, args, from, environ, input.startError, [&] {
    if (fds[1] < 0) return;
    // Only the program may hold the read end: a program that ends without
    // reading then ends the write too.
    ::close(fds[0]);
    fds[0] = -1;
    if (early < input.bytes.size()) {
      // A program that stops reading ends the write, not the interpreter.
      void (*old)(int) = ::signal(SIGPIPE, SIG_IGN);
      BinaryFile writeEnd{fds[1]};
      writeBinary(writeEnd, input.bytes.data() + early, input.bytes.size() - early);
      ::signal(SIGPIPE, old);
    }
    ::close(fds[1]);
  });
  if (fds[0] >= 0) ::close(fds[0]);
  return result;
}

void exitLikeChild(const ChildResult& result) {
  flushOut();
  if (result.end == ChildResult::End::Signalled) {
    const int sig = result.code;
    // A core of the interpreter would be useless and, named "core" in the
    // same directory, would replace the core of the program that crashed.
    struct rlimit noCore {};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);
  }
  std::exit(result.end == ChildResult::End::Exited ? result.code : 1);
}

// qv-command takes only a word that is exactly "|" as the pipe and a last
// word starting with "<" as the input file, and hands every other word on
// unsplit: nothing needs escaping.
bool holdsInterpreterSpecial(std::string_view text) {
  return text.find_first_of("|<>") != std::string_view::npos;
}

bool escapeForInterpreter(std::string_view word, CommandContext, std::string& escaped) {
  escaped.assign(word);
  return true;
}

}  // namespace dos
