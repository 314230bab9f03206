// A fault injector loaded with LD_PRELOAD: makes open, opendir, read, write,
// close, flock or the start of a child (posix_spawn, or clone and execve)
// fail with a chosen errno, or operator new throw, so that the error paths
// can be run on a host where root can read every file and memory is plenty.
//
// Set in the environment of the process under test:
//   QVB_FAULT_CALL     open | opendir | readdir | read (pread too) | write | close | flock |
//                      posix_spawn (any start of a child) | new |
//                      inotify_init1
//   QVB_FAULT_ERRNO    EACCES, EMFILE, EIO, ENOSPC... or a number
//   QVB_FAULT_PATH     only calls on a file of this name (its last path
//                      component, compared ignoring ASCII case); for readdir,
//                      read, write, close and flock, on a directory or
//                      descriptor opened under it
//   QVB_FAULT_SIZE     for new: only requests of at least this many bytes
//   QVB_FAULT_NTH      fail the Nth matching call (from 1; default 1)...
//   QVB_FAULT_ALL      ...and, when set to 1, every matching call after it
//   QVB_FAULT_NOFILE   leave the process this many descriptors beyond those
//                      open when it starts (its children get the old limit)
//   QVB_FAULT_PROGRAM  act only in a process of this name (default: all);
//                      children started by it inherit the variables but not
//                      the faults
//   QVB_FAULT_STOP     when set to 1, the call that would fail stops the
//                      process instead (SIGSTOP) and then goes on as usual,
//                      so a test can look at it at that point
// Standard input, output and error are never failed.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" char* program_invocation_short_name;

namespace {

enum class Call { None, Open, Opendir, Readdir, Read, Write, Close, Flock, Spawn, New, Notify };

struct Config {
  bool loaded = false;
  Call call = Call::None;
  int err = EIO;
  const char* path = nullptr;
  long nth = 1;
  bool all = false;
  bool stop = false;
  long seen = 0;
  std::size_t minSize = 0;
  bool limited = false;
  struct rlimit savedLimit {};
};

Config& config() {
  static Config c;
  if (c.loaded) return c;
  c.loaded = true;
  const char* program = std::getenv("QVB_FAULT_PROGRAM");
  if (program != nullptr && std::strcmp(program, program_invocation_short_name) != 0) return c;
  const char* call = std::getenv("QVB_FAULT_CALL");
  if (call == nullptr) call = "";
  if (std::strcmp(call, "open") == 0) c.call = Call::Open;
  if (std::strcmp(call, "opendir") == 0) c.call = Call::Opendir;
  if (std::strcmp(call, "readdir") == 0) c.call = Call::Readdir;
  if (std::strcmp(call, "new") == 0) c.call = Call::New;
  if (std::strcmp(call, "read") == 0) c.call = Call::Read;
  if (std::strcmp(call, "write") == 0) c.call = Call::Write;
  if (std::strcmp(call, "close") == 0) c.call = Call::Close;
  if (std::strcmp(call, "flock") == 0) c.call = Call::Flock;
  if (std::strcmp(call, "posix_spawn") == 0) c.call = Call::Spawn;
  if (std::strcmp(call, "inotify_init1") == 0) c.call = Call::Notify;
  struct Named {
    const char* name;
    int code;
  };
  static const Named names[] = {{"EACCES", EACCES}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
                                {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"ENOENT", ENOENT},
                                {"ENOMEM", ENOMEM}, {"EAGAIN", EAGAIN}, {"E2BIG", E2BIG},
                                {"ENOLCK", ENOLCK}};
  if (const char* e = std::getenv("QVB_FAULT_ERRNO")) {
    c.err = std::atoi(e);
    for (const Named& n : names) {
      if (std::strcmp(n.name, e) == 0) c.err = n.code;
    }
  }
  if (const char* n = std::getenv("QVB_FAULT_NOFILE")) {
    ::getrlimit(RLIMIT_NOFILE, &c.savedLimit);
    int highest = 2;
    for (int fd = 3; fd < 1024; ++fd) {
      if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
    }
    // Gaps below the highest would be spare descriptors too: fill them.
    for (int fd = 3; fd < highest; ++fd) {
      if (::fcntl(fd, F_GETFD) < 0) {
        ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC);
      }
    }
    struct rlimit few = c.savedLimit;
    few.rlim_cur = static_cast<rlim_t>(highest + 1 + std::atol(n));
    ::setrlimit(RLIMIT_NOFILE, &few);
    c.limited = true;
  }
  c.path = std::getenv("QVB_FAULT_PATH");
  if (const char* n = std::getenv("QVB_FAULT_NTH")) c.nth = std::atol(n);
  if (const char* a = std::getenv("QVB_FAULT_ALL")) c.all = std::strcmp(a, "1") == 0;
  if (const char* m = std::getenv("QVB_FAULT_SIZE")) c.minSize = std::strtoul(m, nullptr, 10);
  if (const char* s = std::getenv("QVB_FAULT_STOP")) c.stop = std::strcmp(s, "1") == 0;
  return c;
}

bool sameNameIgnoringCase(const char* path, const char* name) {
  const char* slash = std::strrchr(path, '/');
  return strcasecmp(slash != nullptr ? slash + 1 : path, name) == 0;
}

// Descriptors opened under QVB_FAULT_PATH.
constexpr int kTracked = 1024;
bool tracked[kTracked];

bool isTracked(int fd) { return fd >= 0 && fd < kTracked && tracked[fd]; }

// Counts a matching call; true when this one is to fail.
bool failsNow(Call call, bool matches, pid_t stopped = ::getpid()) {
  Config& c = config();
  if (c.call != call || !matches) return false;
  // Counted once each from every thread: a long list's parts are read side
  // by side.
  const long seen = __atomic_add_fetch(&c.seen, 1, __ATOMIC_RELAXED);
  bool now = seen == c.nth || (c.all && seen > c.nth);
  if (now && c.stop) {
    ::kill(stopped, SIGSTOP);
    return false;
  }
  return now;
}

bool pathMatches(const char* path) {
  const Config& c = config();
  return c.path == nullptr || (path != nullptr && sameNameIgnoringCase(path, c.path));
}

bool descriptorMatches(int fd) {
  if (fd <= 2) return false;
  return config().path == nullptr || isTracked(fd);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int openCommon(const char* openName, int dirfd, const char* path, int flags, mode_t mode) {
  if (failsNow(Call::Open, pathMatches(path))) {
    errno = config().err;
    return -1;
  }
  int fd;
  if (dirfd == AT_FDCWD && std::strcmp(openName, "openat") != 0 &&
      std::strcmp(openName, "openat64") != 0) {
    fd = real<int (*)(const char*, int, ...)>(openName)(path, flags, mode);
  } else {
    fd = real<int (*)(int, const char*, int, ...)>(openName)(dirfd, path, flags, mode);
  }
  if (fd >= 0 && fd < kTracked) tracked[fd] = config().path != nullptr && pathMatches(path);
  return fd;
}

mode_t modeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// The limit holds from the start, before the program opens anything.
__attribute__((constructor)) void loadConfig() { config(); }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openCommon("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openCommon("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openCommon("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openCommon("openat64", dirfd, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
  if (failsNow(Call::Read, descriptorMatches(fd))) {
    errno = config().err;
    return -1;
  }
  return real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size);
}

// A long list is read in parts side by side, each part at its place.
ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  if (failsNow(Call::Read, descriptorMatches(fd))) {
    errno = config().err;
    return -1;
  }
  return real<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  if (failsNow(Call::Read, descriptorMatches(fd))) {
    errno = config().err;
    return -1;
  }
  return real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64")(fd, buffer, size, offset);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  if (failsNow(Call::Write, descriptorMatches(fd))) {
    errno = config().err;
    return -1;
  }
  return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, size);
}

int close(int fd) {
  bool fails = failsNow(Call::Close, descriptorMatches(fd));
  if (fd >= 0 && fd < kTracked) tracked[fd] = false;
  // Like the kernel's, a failed close still frees the descriptor.
  int result = real<int (*)(int)>("close")(fd);
  if (!fails) return result;
  errno = config().err;
  return -1;
}

DIR* opendir(const char* path) {
  if (failsNow(Call::Opendir, pathMatches(path))) {
    errno = config().err;
    return nullptr;
  }
  DIR* d = real<DIR* (*)(const char*)>("opendir")(path);
  const int fd = d != nullptr ? ::dirfd(d) : -1;
  if (fd >= 0 && fd < kTracked) tracked[fd] = config().path != nullptr && pathMatches(path);
  return d;
}

// A directory whose reading fails part way: the entries "." and ".."
// come, then the error.
struct dirent* readdir(DIR* d) {
  struct dirent* e = real<struct dirent* (*)(DIR*)>("readdir")(d);
  if (e != nullptr && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
      failsNow(Call::Readdir, descriptorMatches(::dirfd(d)))) {
    errno = config().err;
    return nullptr;
  }
  return e;
}

int flock(int fd, int operation) {
  if (failsNow(Call::Flock, descriptorMatches(fd))) {
    errno = config().err;
    return -1;
  }
  return real<int (*)(int, int)>("flock")(fd, operation);
}

int inotify_init1(int flags) {
  if (failsNow(Call::Notify, true)) {
    errno = config().err;
    return -1;
  }
  return real<int (*)(int)>("inotify_init1")(flags);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  if (failsNow(Call::Spawn, pathMatches(path))) return config().err;
  using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                        const posix_spawnattr_t*, char* const[], char* const[]);
  // The child starts with the limit the process had before the shim.
  struct rlimit few {};
  if (config().limited) {
    ::getrlimit(RLIMIT_NOFILE, &few);
    ::setrlimit(RLIMIT_NOFILE, &config().savedLimit);
  }
  int result = real<Spawn>("posix_spawn")(pid, path, actions, attributes, argv, envp);
  if (config().limited) ::setrlimit(RLIMIT_NOFILE, &few);
  return result;
}

// The programs' own fast start: clone, and execve in a child that runs in
// their memory while they wait. A spawn fault fails the clone, so no child
// is made; one limited to a program's name (QVB_FAULT_PATH) can only be
// told at the exec, which then fails in the child (a stop there comes once
// the program has started). Only the exec of such a child stands for a
// spawn: a shell's children call execve too.
using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
using Exec = int (*)(const char*, char* const[], char* const[]);
static Clone realClone = nullptr;
static Exec realExecve = nullptr;
static volatile bool startingChild = false;
// Looked up before any child: the lookup takes locks that a thread of the
// parent may hold.
__attribute__((constructor)) static void findStarts() {
  realClone = real<Clone>("clone");
  realExecve = real<Exec>("execve");
}

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  // The programs pass no more than these four.
  if ((flags & (CLONE_PARENT_SETTID | CLONE_SETTLS | CLONE_CHILD_SETTID)) != 0) {
    errno = EINVAL;
    return -1;
  }
  const bool hand = (flags & CLONE_VM) != 0;
  if (hand && config().path == nullptr && failsNow(Call::Spawn, true)) {
    errno = config().err;
    return -1;
  }
  startingChild = hand;
  const int child = realClone(fn, stack, flags, arg);
  startingChild = false;
  return child;
}

int execve(const char* path, char* const argv[], char* const envp[]) {
  if (startingChild) {
    if (config().path != nullptr && failsNow(Call::Spawn, pathMatches(path), ::getppid())) {
      errno = config().err;
      return -1;
    }
    if (config().limited) ::setrlimit(RLIMIT_NOFILE, &config().savedLimit);
  }
  return realExecve(path, argv, envp);
}

}  // extern "C"

// Every plain allocation of the program and of the standard library goes
// through here; the next definition (the library's, or the sanitizer's)
// does the work.
void* operator new(std::size_t size) {
  if (failsNow(Call::New, size >= config().minSize)) throw std::bad_alloc();
  static const auto next = real<void* (*)(std::size_t)>("_Znwm");
  return next(size);
}
