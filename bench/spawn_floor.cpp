// The floor of one HATCH run: a program starting a program that starts a
// program, as qv-brood starts the interpreter and the interpreter HATCH,
// with nothing else done. Linked statically, like the programs it stands
// for, so that no dynamic loader is counted.
//
//   spawn_floor N    N such chains, one after the other
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

void spawnAndWait(char* self, const char* word) {
  char* argv[] = {self, const_cast<char*>(word), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) std::exit(1);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "leaf") == 0) return 0;
  if (std::strcmp(argv[1], "middle") == 0) {
    spawnAndWait(argv[0], "leaf");
    return 0;
  }
  for (long i = std::atol(argv[1]); i > 0; --i) spawnAndWait(argv[0], "middle");
  return 0;
}
