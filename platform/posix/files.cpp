// Binary files on a POSIX host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/posix/posix_internal.h"

namespace dos {

namespace {

// A FIFO would hold the open until a writer came, a device would be read
// without end: only a regular file is an input, and the open never waits.
// `flags` adds to the open's own.
// `opened` says whether the open itself succeeded (a special file is opened,
// and then refused).
int openRegular(const std::string& host, int flags, BinaryFile& file, bool* opened = nullptr) {
  const int openFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags;
  int fd = ::open(host.c_str(), openFlags);
  if (opened != nullptr) *opened = fd >= 0;
  if (fd < 0) return errno;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = kNotRegularFile;
  } else if (::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK) < 0) {
    // F_SETFL takes only the status flags (O_NONBLOCK, O_APPEND and the
    // like) and keeps the rest: these are the ones it was opened with.
    err = errno;
  }
  if (err != 0) {
    ::close(fd);
    return err;
  }
  file.handle = fd;
  return 0;
}

}  // namespace

int openBinary(std::string_view dosPath, PathKind kind, BinaryFile& file) {
  file.handle = -1;
  std::string host;
  if (int err = resolvePath(dosPath, kind, host); err != 0) return err;
  return openRegular(host, 0, file);
}

int openInputFile(std::string_view dosPath, PathKind kind, BinaryFile& file) {
  file.handle = -1;
  std::string host;
  // The answer file is opened once for every file hatched in the long form,
  // by the name it was written under: an open as written that succeeds
  // shows every component there as written, and so what resolving finds.
  // Only an open that failed is tried again after resolving.
  bool opened = false;
  if (asWrittenPath(dosPath, kind, host)) {
    if (int err = openRegular(host, O_NOFOLLOW, file, &opened); opened) return err;
  }
  if (int err = resolvePath(dosPath, kind, host); err != 0) return err;
  int err = openRegular(host, O_NOFOLLOW, file);
  // The open refuses a link as the last component (ELOOP here, EMLINK on
  // some hosts); a link is no regular file.
  struct stat st {};
  if ((err == ELOOP || err == EMLINK) && ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return kNotRegularFile;
  }
  return err;
}

long readBinary(BinaryFile& file, void* buffer, std::size_t size, int& err) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(file.handle), buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    err = errno;
    return -1;
  }
}

long readBinaryAt(const BinaryFile& file, void* buffer, std::size_t size, std::int64_t offset,
                  int& err) {
  for (;;) {
    ssize_t got = ::pread(static_cast<int>(file.handle), buffer, size, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    err = errno;
    return -1;
  }
}

bool seekBinary(BinaryFile& file, std::int64_t offset) {
  return ::lseek(static_cast<int>(file.handle), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

FileIdentity identityOfOpen(const BinaryFile& file) {
  return identityOfDescriptor(static_cast<int>(file.handle));
}

void closeBinary(BinaryFile& file) {
  if (file.isOpen()) ::close(static_cast<int>(file.handle));
  file.handle = -1;
}

int createTextExclusive(std::string_view dosPath, TextWriter& writer) {
  writer.file.handle = -1;
  // The directory part is looked up as usual; the name itself is created as
  // written, exclusively, so a link planted under it is never followed.
  std::size_t cut = dosPath.find_last_of("\\/:");
  std::string host = ".";
  std::string_view name = dosPath;
  if (cut != std::string_view::npos) {
    if (int err = resolvePath(dosPath.substr(0, cut + 1), PathKind::AsGiven, host); err != 0) {
      return err;
    }
    name = dosPath.substr(cut + 1);
  }
  host += '/';
  host += name;
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  writer.file.handle = fd;
  return 0;
}

int writeBinary(BinaryFile& file, const void* buffer, std::size_t size) {
  const auto* data = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t put = ::write(static_cast<int>(file.handle), data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

int closeTextWriter(TextWriter& writer) {
  if (!writer.file.isOpen()) return 0;
  int fd = static_cast<int>(writer.file.handle);
  writer.file.handle = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace dos
