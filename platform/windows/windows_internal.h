// What the Windows files of the DOS layer share among themselves.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/dos.h"

namespace dos {

// A DOS path for the wide file services. Paths the program forms come from
// the BBS's own files and are in the OEM code page, as a DOS box reads them;
// paths the sysop gives (the command line, COMSPEC) are in the ANSI one.
std::wstring widePath(std::string_view dosPath, PathKind kind);

FileIdentity identityOfHandle(HANDLE handle);

}  // namespace dos
