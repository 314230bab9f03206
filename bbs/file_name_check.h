// Listing entries are written by uploaders: a compact name must be a plain
// DOS file name before it is joined to a directory or handed to HATCH.
#pragma once

#include <string>
#include <string_view>

namespace qvb::bbs {

// False for a name that is empty before its dot, is "." or "..", or holds a
// blank, a control byte, byte 127 or one of \ / : * ? " < > |, and for a
// DOS device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CLOCK$, CONIN$,
// CONOUT$, in any letter case) before its first dot.
bool isValidFileName(std::string_view name);

// The name with each control byte and byte 127 shown as '?', fit for the
// console.
std::string printableName(std::string_view name);

}  // namespace qvb::bbs
