// What a program takes from the host at its start on a POSIX host.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"

namespace dos {

void guardStandardStreams() {
  // One look tells all three: a descriptor that isn't open answers POLLNVAL.
  // The interpreter starts once for every file hatched.
  struct pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const bool looked = ::poll(streams, 3, 0) >= 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (looked && (streams[fd].revents & POLLNVAL) == 0) continue;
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

DirectoryLock lockCurrentDirectory() {
  // Kept open until the program ends; the lock goes with the descriptor.
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DirectoryLock::Unavailable;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? DirectoryLock::Busy : DirectoryLock::Unavailable;
  }
  return DirectoryLock::Held;
}

}  // namespace dos
