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

}  // namespace

bool isValidFileName(std::string_view name) {
  // Empty before its dot; "." and ".." among them.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (kNotInName[static_cast<unsigned char>(c)]) return false;
  }
  return true;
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
