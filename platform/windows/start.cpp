// What a program takes from the host at its start on Windows.
#include <string>

#include "platform/windows/windows_internal.h"

namespace dos {

void guardStandardStreams() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) {
    HANDLE h = ::GetStdHandle(stream);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    // Inheritable, so that HATCH gets a stream there too.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(stream, null);
  }
}

// A directory can't be locked as a file can: a named mutex stands for it,
// named after the directory's volume and file index, so that every path
// that reaches the directory on this machine names the same mutex.
DirectoryLock lockCurrentDirectory() {
  HANDLE dir = ::CreateFileW(L".", FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return DirectoryLock::Unavailable;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(dir, &info) != 0;
  ::CloseHandle(dir);
  if (!known) return DirectoryLock::Unavailable;
  const std::wstring name = L"Global\\QV-BROOD-" + std::to_wstring(info.dwVolumeSerialNumber) +
                            L"-" + std::to_wstring(info.nFileIndexHigh) + L"-" +
                            std::to_wstring(info.nFileIndexLow);
  // Kept until the program ends, not inherited; the system drops the mutex
  // with the last handle.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    // Made by a run of another user, whose mutex this one may not open.
    return ::GetLastError() == ERROR_ACCESS_DENIED ? DirectoryLock::Busy
                                                   : DirectoryLock::Unavailable;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return DirectoryLock::Busy;
  }
  return DirectoryLock::Held;
}

}  // namespace dos
