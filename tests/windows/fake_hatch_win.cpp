// A stand-in for HATCH.EXE on Windows: appends to %FAKE_HATCH_LOG% what it
// was given, in the log format of the POSIX stand-in (its words as the C
// runtime splits them, its command tail as the command interpreter passed
// it, all of its standard input, whether QV-BROOD.$$$ was there), and exits
// with the next code of %FAKE_HATCH_CODES% ("0,3,0"; the last repeats), or 0.
// With %FAKE_HATCH_WAIT% set to a file name, it waits (at most 30 seconds)
// until that file exists before it exits.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The command line after the program's own name: what DOS calls the tail.
std::string commandTail() {
  std::string line = ::GetCommandLineA();
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    i = line.find('"', 1);
    i = i == std::string::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  return line.substr(i);
}

int callsSoFar(const char* logPath) {
  int calls = 0;
  if (FILE* in = std::fopen(logPath, "rb")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, in) != nullptr) {
      if (std::string(buf) == "CALL\n") ++calls;
    }
    std::fclose(in);
  }
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  ::_setmode(0, _O_BINARY);
  std::string input;
  char buf[4096];
  int n = 0;
  while ((n = ::_read(0, buf, sizeof buf)) > 0) input.append(buf, static_cast<std::size_t>(n));
  const bool answer = ::GetFileAttributesA("QV-BROOD.$$$") != INVALID_FILE_ATTRIBUTES;
  int callIndex = 0;
  if (const char* logPath = std::getenv("FAKE_HATCH_LOG")) {
    callIndex = callsSoFar(logPath);
    std::string entry = "CALL\n";
    for (int i = 1; i < argc; ++i) entry += std::string("ARG ") + argv[i] + "\n";
    entry += "TAIL " + commandTail() + "\n";
    entry += std::string("ANSWER ") + (answer ? "1" : "0") + "\n";
    entry += "STDIN " + std::to_string(input.size()) + "\n" + input + "\nEND\n";
    if (FILE* log = std::fopen(logPath, "ab")) {
      std::fwrite(entry.data(), 1, entry.size(), log);
      std::fclose(log);
    }
  }
  if (const char* wait = std::getenv("FAKE_HATCH_WAIT")) {
    for (int i = 0; i < 3000 && ::GetFileAttributesA(wait) == INVALID_FILE_ATTRIBUTES; ++i) {
      ::Sleep(10);
    }
  }
  std::vector<int> codes;
  if (const char* c = std::getenv("FAKE_HATCH_CODES")) {
    std::string s = c;
    for (std::size_t p = 0; p <= s.size();) {
      std::size_t comma = s.find(',', p);
      codes.push_back(std::atoi(s.substr(p, comma - p).c_str()));
      if (comma == std::string::npos) break;
      p = comma + 1;
    }
  }
  if (codes.empty()) return 0;
  return codes[std::min<std::size_t>(static_cast<std::size_t>(callIndex), codes.size() - 1)];
}
