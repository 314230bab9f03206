// The log that both test HATCHes (the POSIX one and the Windows one) append
// to, one record a run, which readHatchLog reads back:
//   CALL
//   ARG <word>          each word after the program's name
//   TAIL <tail>         Windows only: the command tail as it was passed
//   ANSWER 0|1          QV-BROOD.$$$ was there
//   STDIN <n>           then n bytes of standard input and a line feed
//   END
// and their exit codes from FAKE_HATCH_CODES. Standard C++ only: the
// Windows one is cross-built.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fakehatch {

inline std::string logRecord(int argc, char** argv, const std::string* tail, bool answerFile,
                             const std::string& input) {
  std::string record = "CALL\n";
  for (int i = 1; i < argc; ++i) record += std::string("ARG ") + argv[i] + "\n";
  if (tail != nullptr) record += "TAIL " + *tail + "\n";
  record += std::string("ANSWER ") + (answerFile ? "1" : "0") + "\n";
  record += "STDIN " + std::to_string(input.size()) + "\n" + input + "\nEND\n";
  return record;
}

// The runs the log holds. A STDIN block is skipped by its length, so input
// that holds a line "CALL" is not taken for a run.
inline int callsSoFar(const char* logPath) {
  std::ifstream in(logPath, std::ios::binary);
  int calls = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "CALL") ++calls;
    if (line.rfind("STDIN ", 0) == 0) {
      in.ignore(static_cast<std::streamsize>(std::strtoull(line.c_str() + 6, nullptr, 10)));
    }
  }
  return calls;
}

// In one write: a run killed right after it leaves a whole record.
inline void appendRecord(const char* logPath, const std::string& record) {
  if (FILE* log = std::fopen(logPath, "ab")) {
    std::setvbuf(log, nullptr, _IONBF, 0);  // unbuffered: one write of the whole record
    std::fwrite(record.data(), 1, record.size(), log);
    std::fclose(log);
  }
}

// The exit code of run `callIndex` (from 0) from FAKE_HATCH_CODES
// ("0,3,0"; the last repeats; any int, a crash's status too); none when
// the variable is not set.
inline std::optional<int> codeOfCall(int callIndex) {
  const char* text = std::getenv("FAKE_HATCH_CODES");
  if (text == nullptr) return std::nullopt;
  std::vector<int> codes;
  const std::string s = text;
  for (std::size_t p = 0; p <= s.size();) {
    const std::size_t comma = s.find(',', p);
    codes.push_back(std::atoi(s.substr(p, comma - p).c_str()));
    if (comma == std::string::npos) break;
    p = comma + 1;
  }
  return codes[std::min<std::size_t>(static_cast<std::size_t>(callIndex), codes.size() - 1)];
}

}  // namespace fakehatch
