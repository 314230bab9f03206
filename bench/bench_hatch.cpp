// The benchmark's HATCH: as bare as the spawn floor's leaf, a static
// program that does only what a hatch run needs of HATCH. It reads its
// standard input to the end (the answer HATCH is given) and, as
// $FAKE_HATCH_ACTION says (the words of the tests' fake HATCH):
//   (unset)       nothing more
//   append:FILE   appends "<file of its /F word>\r\n" to FILE
//   newfile:DIR   creates "<file of its /F word>.TIC" in DIR
// Exits with 0, or 1 when the action fails.
//
// Plain system calls, no iostreams: the tests' fake HATCH spends longer
// starting than a real HATCH would on what it does here.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool writeFile(const std::string& path, int flags, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  char buf[4096];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "/F", 2) == 0) file = argv[i] + 2;
  }
  const char* action = std::getenv("FAKE_HATCH_ACTION");
  if (action == nullptr) return 0;
  if (std::strncmp(action, "append:", 7) == 0) {
    return writeFile(action + 7, O_APPEND, file + "\r\n") ? 0 : 1;
  }
  if (std::strncmp(action, "newfile:", 8) == 0) {
    return writeFile(std::string(action + 8) + "/" + file + ".TIC", O_TRUNC, "") ? 0 : 1;
  }
  return 1;
}
