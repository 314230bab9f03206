// Jobs run on threads of their own, side by side: a long file read in parts.
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <exception>
#include <thread>
#include <vector>

#include "platform/dos.h"

namespace dos {

std::size_t sideBySideMax() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

void runSideBySide(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::vector<std::exception_ptr> failed(count);
  const auto run = [&](std::size_t k) {
    try {
      job(k);
    } catch (...) {
      failed[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(count);
  // The threads block every signal from their start: an end signal is
  // taken by the calling thread, as when it reads alone.
  sigset_t all;
  sigset_t old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  std::size_t started = 1;
  for (; started < count; ++started) {
    try {
      threads.emplace_back(run, started);
    } catch (...) {
      // No more threads to be had (none left, or no memory for one): the
      // calling thread runs the rest.
      break;
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (count > 0) run(0);
  for (std::size_t k = started; k < count; ++k) run(k);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace dos
