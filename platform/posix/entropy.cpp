// The run's seed from the system's entropy.
#include <sys/random.h>
#include <unistd.h>

#include <ctime>

#include "platform/dos.h"

namespace dos {

std::uint64_t systemEntropy() {
  std::uint64_t seed = 0;
  // Without waiting: only a system just booted has no entropy yet, and no
  // uploader can tell the clock and the process to the nanosecond either.
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) {
    return seed;
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
         (static_cast<std::uint64_t>(::getpid()) << 48);
}

}  // namespace dos
