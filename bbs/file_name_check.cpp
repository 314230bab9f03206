#include "bbs/file_name_check.h"

#include <array>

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

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool equalsUpper(std::string_view text, std::string_view upperName) {
  if (text.size() != upperName.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (upper(text[i]) != upperName[i]) return false;
  }
  return true;
}

// DOS answers these names in every directory, with any extension: CON.ZIP
// opens the console, so no listing can name a file of theirs.
bool isDeviceName(std::string_view base) {
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
    return equalsUpper(base.substr(0, 3), "COM") || equalsUpper(base.substr(0, 3), "LPT");
  }
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"}) {
    if (equalsUpper(base, device)) return true;
  }
  return false;
}

}  // namespace

bool isValidFileName(std::string_view name) {
  // Empty before its dot; "." and ".." among them.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (kNotInName[static_cast<unsigned char>(c)]) return false;
  }
  return !isDeviceName(name.substr(0, name.find('.')));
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
