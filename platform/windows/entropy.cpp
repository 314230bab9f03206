// The run's seed from the system's entropy.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/windows/windows_internal.h"

namespace dos {

std::uint64_t systemEntropy() {
  unsigned int high = 0;
  unsigned int low = 0;
  if (::rand_s(&high) == 0 && ::rand_s(&low) == 0) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  }
  // No uploader can tell the clock and the process to the tick either.
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart) ^
         (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 40);
}

}  // namespace dos
