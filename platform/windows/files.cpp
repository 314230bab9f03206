// Binary files on Windows, through the C runtime's own descriptors in
// binary mode.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "platform/windows/windows_internal.h"

namespace dos {
namespace {

bool isDirectory(std::string_view dosPath, PathKind kind) {
  DWORD attributes = ::GetFileAttributesW(widePath(dosPath, kind).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int descriptorOf(const BinaryFile& file) { return static_cast<int>(file.handle); }

}  // namespace

int openBinary(std::string_view dosPath, PathKind kind, BinaryFile& file) {
  file.handle = -1;
  std::string host;
  if (int err = resolvePath(dosPath, kind, host); err != 0) return err;
  // Not inherited: HATCH runs while the area list and a listing are open.
  int fd = ::_wopen(widePath(dosPath, kind).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    int err = errno;
    // The system refuses to open a directory as a file with "access denied".
    return err == EACCES && isDirectory(dosPath, kind) ? EISDIR : err;
  }
  // A pipe or a device (CON, COM1, NUL) would be read without end or wait
  // for a writer: only a disk file is an input.
  if (::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) != FILE_TYPE_DISK) {
    ::_close(fd);
    return kNotRegularFile;
  }
  file.handle = fd;
  return 0;
}

int openInputFile(std::string_view dosPath, PathKind kind, BinaryFile& file) {
  file.handle = -1;
  std::string host;
  if (int err = resolvePath(dosPath, kind, host); err != 0) return err;
  // A reparse point (a link or junction) is opened as itself, not followed.
  HANDLE h =
      ::CreateFileW(widePath(dosPath, kind).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT
           : code == ERROR_ACCESS_DENIED                                ? EACCES
                                                                        : EIO;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  int err = ::GetFileType(h) != FILE_TYPE_DISK                            ? kNotRegularFile
            : ::GetFileInformationByHandle(h, &info) == 0                 ? EIO
            : (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? kNotRegularFile
            : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0     ? EISDIR
                                                                          : 0;
  int fd = err == 0 ? ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY) : -1;
  if (fd < 0) {
    ::CloseHandle(h);
    return err != 0 ? err : EMFILE;
  }
  file.handle = fd;
  return 0;
}

long readBinary(BinaryFile& file, void* buffer, std::size_t size, int& err) {
  const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  int got = ::_read(descriptorOf(file), buffer, chunk);
  if (got >= 0) return got;
  err = errno;
  return -1;
}

// Only one thread reads here (sideBySideMax is 1): the file's offset is
// put back after the read.
long readBinaryAt(const BinaryFile& file, void* buffer, std::size_t size, std::int64_t offset,
                  int& err) {
  const int fd = descriptorOf(file);
  const __int64 was = ::_lseeki64(fd, 0, SEEK_CUR);
  if (was < 0 || ::_lseeki64(fd, offset, SEEK_SET) < 0) {
    err = errno;
    return -1;
  }
  const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  const int got = ::_read(fd, buffer, chunk);
  if (got < 0) err = errno;
  if (::_lseeki64(fd, was, SEEK_SET) < 0 && got >= 0) {
    err = errno;
    return -1;
  }
  return got;
}

bool seekBinary(BinaryFile& file, std::int64_t offset) {
  return ::_lseeki64(descriptorOf(file), offset, SEEK_SET) >= 0;
}

FileIdentity identityOfOpen(const BinaryFile& file) {
  return identityOfHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptorOf(file))));
}

void closeBinary(BinaryFile& file) {
  if (file.isOpen()) ::_close(descriptorOf(file));
  file.handle = -1;
}

int createTextExclusive(std::string_view dosPath, TextWriter& writer) {
  writer.file.handle = -1;
  // Created new or not at all: a name already there, a link too, fails.
  int fd =
      ::_wopen(widePath(dosPath, PathKind::AsGiven).c_str(),
               _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno;
  writer.file.handle = fd;
  return 0;
}

int writeBinary(BinaryFile& file, const void* buffer, std::size_t size) {
  const auto* data = static_cast<const char*>(buffer);
  while (size > 0) {
    const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    int put = ::_write(descriptorOf(file), data, chunk);
    if (put < 0) return errno;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

int closeTextWriter(TextWriter& writer) {
  if (!writer.file.isOpen()) return 0;
  int fd = descriptorOf(writer.file);
  writer.file.handle = -1;
  return ::_close(fd) == 0 ? 0 : errno;
}

}  // namespace dos
