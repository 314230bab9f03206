#include "bbs/file_name_check.h"

#include <array>

#include "common/ascii.h"

namespace qvb::bbs {
namespace {

// Checked for every entry of every listing: one look-up a byte. True for
// the blank, control bytes, byte 127 and \ / : * ? " < > |.
constexpr std::array<bool, 256> kNotInName = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b <= 32; ++b) t[static_cast<std::size_t>(b)] = true;
  t[127] = true;
  for (char c : std::string_view("\\/:*?\"<>|")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// DOS answers these names in every directory, with any extension: CON.ZIP
// opens the console, so no listing can name a file of theirs.
constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};

bool isDeviceName(std::string_view base) {
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
    return equalIgnoringCase(base.substr(0, 3), "COM") ||
           equalIgnoringCase(base.substr(0, 3), "LPT");
  }
  // Every entry of every listing comes here: most names have none of the
  // devices' lengths.
  if (base.size() != 3 && base.size() != 6 && base.size() != 7) return false;
  for (std::string_view device : kDevices) {
    if (equalIgnoringCase(base, device)) return true;
  }
  return false;
}

}  // namespace

bool isValidFileName(std::string_view name) {
  // Empty before its dot; "." and ".." among them.
  if (name.empty() || name.front() == '.') return false;
  std::size_t dot = name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (kNotInName[static_cast<unsigned char>(c)]) return false;
    if (c == '.' && dot == name.size()) dot = i;
  }
  return !isDeviceName(name.substr(0, dot));
}

std::string printableName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return out;
}

}  // namespace qvb::bbs
