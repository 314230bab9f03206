// Windows: jobs run one after another (the C++ library of the toolchain has
// no threads there).
#include <exception>
#include <vector>

#include "platform/dos.h"

namespace dos {

std::size_t sideBySideMax() { return 1; }

void runSideBySide(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::exception_ptr failed;
  for (std::size_t k = 0; k < count; ++k) {
    try {
      job(k);
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
}

}  // namespace dos
