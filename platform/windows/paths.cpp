// DOS paths on Windows: drive letters, both slashes, names in any letter
// case and "FILE." are the system's own, so paths go to it as they are.
#include <io.h>

#include <cerrno>
#include <cstdint>

#include "common/ascii.h"
#include "platform/host_neutral.h"
#include "platform/windows/windows_internal.h"

namespace dos {
namespace {

// FILETIME counts 100 ns from 1601; FileIdentity keeps the Unix epoch.
constexpr std::int64_t kEpochOffset100ns = 116444736000000000LL;

std::int64_t ticksOf(const FILETIME& t) {
  return (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool tooLong(std::string_view dosPath, PathKind kind) {
  return kind == PathKind::Formed && dosPath.size() > kFormedPathMax;
}

// The name a path's last component asks for: "NAME." is NAME, as on DOS.
std::wstring_view askedName(std::wstring_view path) {
  return withoutFinalDot(path.substr(path.find_last_of(L"\\/:") + 1));
}

}  // namespace

std::wstring widePath(std::string_view dosPath, PathKind kind) {
  if (dosPath.empty()) return {};
  const UINT codePage = kind == PathKind::Formed ? CP_OEMCP : CP_ACP;
  const int size = static_cast<int>(dosPath.size());
  int count = ::MultiByteToWideChar(codePage, 0, dosPath.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(codePage, 0, dosPath.data(), size, wide.data(), count);
  return wide;
}

FileIdentity identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || ::GetFileInformationByHandle(handle, &info) == 0) return {};
  FileIdentity id;
  id.valid = true;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                      info.nFileSizeLow);
  const std::int64_t since1970 = ticksOf(info.ftLastWriteTime) - kEpochOffset100ns;
  id.mtimeSec = since1970 / 10000000;
  id.mtimeNsec = (since1970 % 10000000) * 100;
  // The change time moves with every change, a write time set back too;
  // where a file system keeps none, the write time alone counts.
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0) {
    const std::int64_t changed = basic.ChangeTime.QuadPart - kEpochOffset100ns;
    id.ctimeSec = changed / 10000000;
    id.ctimeNsec = (changed % 10000000) * 100;
  }
  return id;
}

int resolvePath(std::string_view dosPath, PathKind kind, std::string& hostPath) {
  if (tooLong(dosPath, kind)) return ENAMETOOLONG;
  hostPath.assign(dosPath);
  return 0;
}

bool exists(std::string_view dosPath, PathKind kind) {
  if (dosPath.empty() || tooLong(dosPath, kind)) return false;
  const std::wstring wide = widePath(dosPath, kind);
  const std::wstring_view name = askedName(wide);
  if (name.empty() || name == L"." || name == L"..") {
    return ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // The system also answers to a name with trailing dots or blanks cut off
  // and to an entry's 8.3 short name: neither is the name a listing or a
  // duplicate list gives, and the Linux build finds neither. Only an entry
  // whose own name is the one asked for counts.
  WIN32_FIND_DATAW entry{};
  HANDLE h = ::FindFirstFileW(wide.c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::FindClose(h);
  return qvb::equalIgnoringCase(entry.cFileName, name);
}

int directoryError(std::string_view dosPath, PathKind kind) {
  if (tooLong(dosPath, kind)) return ENAMETOOLONG;
  if (dosPath.empty()) return ENOENT;
  DWORD attributes = ::GetFileAttributesW(widePath(dosPath, kind).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

// Drive letters are the system's own.
std::string unmappedDriveVariable(std::string_view) { return {}; }

bool directoryWritable(std::string_view dosPath) {
  DWORD attributes = ::GetFileAttributesW(widePath(dosPath, PathKind::AsGiven).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         ::_waccess(widePath(dosPath, PathKind::AsGiven).c_str(), 2) == 0;
}

bool existsIn(std::string_view directory, std::string_view name, PathKind kind) {
  std::string path;
  path.reserve(directory.size() + name.size());
  path.append(directory).append(name);
  return exists(path, kind);
}

FileIdentity identityOf(std::string_view dosPath, PathKind kind) {
  if (dosPath.empty() || tooLong(dosPath, kind)) return {};
  // Only the attributes are read, of a directory too.
  HANDLE h = ::CreateFileW(widePath(dosPath, kind).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  FileIdentity id = identityOfHandle(h);
  ::CloseHandle(h);
  return id;
}

bool identityIsSettled(const FileIdentity& id) {
  if (!id.valid) return true;  // nothing there: a new file gets a new identity
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // Wider than the coarsest tick of a file system's timestamps (FAT's 2 s).
  constexpr std::int64_t kTick100ns = 20000000;
  const std::int64_t mtime = (id.mtimeSec * 10000000) + (id.mtimeNsec / 100) + kEpochOffset100ns;
  const std::int64_t ctime = (id.ctimeSec * 10000000) + (id.ctimeNsec / 100) + kEpochOffset100ns;
  return (mtime > ctime ? mtime : ctime) < ticksOf(now) - kTick100ns;
}

// The system looks names up without regard to case itself: there is
// nothing to cache.
void setDirectoryCaching(DirectoryCaching, std::size_t) {}
void revalidateDirectoryCache() {}

void removeFileAnyCase(std::string_view name) {
  // One name on a case-blind file system; a directory is left alone.
  const std::wstring wide = widePath(name, PathKind::AsGiven);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  // The system won't delete a read-only file; left there, it would stop
  // every later run from writing its answer file.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(wide.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  ::DeleteFileW(wide.c_str());
}

}  // namespace dos
