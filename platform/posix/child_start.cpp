// Starting a child the way posix_spawn does, for less. The library's
// spawn maps a new stack for every child, and in the child asks each of
// the 64 signals for its action to find those with a handler; a child
// started for every file hatched paid some 100 µs a start here for those
// alone. On Linux the child here runs on a stack in this function's own
// frame (this process waits, as with vfork, until the child has called
// exec or ended), and sets back only the signals it is told have a
// handler.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <cerrno>
#include <cstddef>

#include "platform/posix/posix_internal.h"

namespace dos {

int startChildPlain(pid_t& pid, const char* path, char* const argv[], char* const envp[],
                    const ChildStart& how) {
  posix_spawnattr_t attributes;
  int error = ::posix_spawnattr_init(&attributes);
  if (error != 0) return error;
  posix_spawn_file_actions_t actions;
  error = ::posix_spawn_file_actions_init(&actions);
  if (error == 0) {
    // A child that would start without its input, or with other signals,
    // is not started.
    error = ::posix_spawnattr_setsigmask(&attributes, &how.mask);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &how.toDefault);
    if (error == 0) {
      error =
          ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (error == 0 && how.input >= 0) {
      error = ::posix_spawn_file_actions_adddup2(&actions, how.input, 0);
    }
    if (error == 0) error = ::posix_spawn(&pid, path, &actions, &attributes, argv, envp);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ::posix_spawnattr_destroy(&attributes);
  return error;
}

#ifdef __linux__

namespace {

// What the child needs, and where it leaves the error that kept it from
// running the program.
struct Launch {
  const char* path;
  char* const* argv;
  char* const* envp;
  const ChildStart* how;
  volatile int error;
};

// Runs in the child, in this process's memory and on the stack it was
// given, every signal blocked that can be (the C library keeps two of its
// own, which it sends only to this process's threads): until exec nothing here may run a handler
// or touch what this process uses, so only system calls are made (and no
// sanitizer's checks, which would take this stack for a stray one).
__attribute__((no_sanitize("address", "undefined"))) int runInChild(void* argument) {
  Launch& launch = *static_cast<Launch*>(argument);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (::sigismember(&launch.how->toDefault, sig) == 1) ::sigaction(sig, &byDefault, nullptr);
  }
  const int input = launch.how->input;
  // dup2 onto itself keeps close-on-exec set: cleared here instead.
  const bool ready =
      input < 0 || (input == 0 ? ::fcntl(0, F_SETFD, 0) == 0 : ::dup2(input, 0) == 0);
  if (ready) {
    ::sigprocmask(SIG_SETMASK, &launch.how->mask, nullptr);
    ::execve(launch.path, launch.argv, launch.envp);
  }
  launch.error = errno;
  ::_exit(127);
}

// Room for the child's few calls and a preloaded library's wrappers.
constexpr std::size_t kChildStack = std::size_t{32} * 1024;

}  // namespace

int startChild(pid_t& pid, const char* path, char* const argv[], char* const envp[],
               const ChildStart& how) {
  Launch launch{path, argv, envp, &how, 0};
  // Every signal that can be blocked is, from before the child exists
  // until it has set its own: no handler of this process runs in it.
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  alignas(64) char stack[kChildStack];
  const int child =
      ::clone(runInChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
  const int error = child < 0 ? errno : launch.error;
  if (child > 0 && error != 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (error == 0) pid = child;
  return error;
}

#else

int startChild(pid_t& pid, const char* path, char* const argv[], char* const envp[],
               const ChildStart& how) {
  return startChildPlain(pid, path, argv, envp, how);
}

#endif

}  // namespace dos
