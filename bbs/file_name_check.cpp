#include "bbs/file_name_check.h"

namespace qvb::bbs {

bool isValidFileName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name == "." || name == "..") return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte == 127) return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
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
