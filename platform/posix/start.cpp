// What a program takes from the host at its start on a POSIX host.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"

namespace dos {

void guardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Not close-on-exec: HATCH is to get it too. The lowest free
    // descriptor is this one, as the ones below it are open.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace dos
