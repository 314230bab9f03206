#include "command/interpreter.h"

#include <cerrno>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "platform/dos.h"

namespace qvb::command {
namespace {

// The interpreter's own failures (its syntax, its "<" file, no process or
// pipe to be had, a DOS program it can't run): a status that is none of
// HATCH's 1 to 6, nor 126 (found but can't be started) or 127 (not found).
constexpr int kOwnFailure = 125;

// The host had no process, pipe or memory to give: no fault of the program.
bool isShortage(int err) {
  return err == EAGAIN || err == ENOMEM || err == EMFILE || err == ENFILE;
}

// A DOS program runs under DOSBox; when it can't, one line says why.
[[noreturn]] void runDos(const dos::ProgramPlan& plan, const std::vector<std::string>& command,
                         dos::ChildInput& input) {
  std::string failure = plan.problem;
  const int code = failure.empty() ? dos::runDosProgram(plan, command, input, failure) : -1;
  if (code < 0) {
    dos::writeErr("Cannot run " + command[0] + ": " + failure + "\n");
    dos::exitProgram(kOwnFailure);
  }
  dos::exitLikeChild({dos::ChildResult::End::Exited, code});
}

// The program's end is the interpreter's: a status of its own when the
// program couldn't be started.
[[noreturn]] void endLike(const dos::ChildResult& result, const std::vector<std::string>& command,
                          const dos::ChildInput& input) {
  if (result.end == dos::ChildResult::End::NotStarted && isShortage(input.startError)) {
    dos::reportSystemError(command[0], input.startError);
    dos::exitProgram(kOwnFailure);
  }
  // Found but not started (not a program the host can load): a status of its
  // own, never one that HATCH's callers read as one of HATCH's answers.
  if (result.end == dos::ChildResult::End::NotStarted) {
    dos::writeErr("Cannot run " + command[0] + "\n");
    dos::exitProgram(126);
  }
  dos::exitLikeChild(result);
}

[[noreturn]] void run(std::vector<std::string> command, dos::ChildInput& input) {
  if (command.empty()) dos::exitProgram(0);
  // The caller (qv-brood) may hand the host program it found with this very
  // search: started as it is, the system's own checks are the only ones
  // made. One that can't be started is looked for as if none was handed.
  if (std::string handed = dos::programFoundByCaller(command[0]); !handed.empty()) {
    const dos::ChildResult result = dos::runProgramWithInput(handed, command, input);
    if (result.end != dos::ChildResult::End::NotStarted || isShortage(input.startError)) {
      endLike(result, command, input);
    }
  }
  const std::string host = dos::findProgram(command[0], true, dos::ProgramSearch::AlsoDos);
  if (host.empty()) {
    dos::writeErr("Bad command or file name\n");
    dos::exitProgram(127);
  }
  if (dos::ProgramPlan plan = dos::planProgram(host); plan.way != dos::ProgramWay::Host) {
    runDos(plan, command, input);
  }
  endLike(dos::runProgramWithInput(host, command, input), command, input);
}

}  // namespace

void runQvCommand(int argc, char** argv) {
  dos::guardStandardStreams();
  if (argc < 2 || !equalIgnoringCase(argv[1], "/C")) {
    dos::writeErr("Syntax: qv-command /C command\n");
    dos::exitProgram(kOwnFailure);
  }
  std::vector<std::string> words(argv + 2, argv + argc);
  dos::ChildInput input;
  if (!words.empty() && equalIgnoringCase(words[0], "ECHO")) {
    std::size_t bar = 1;
    while (bar < words.size() && words[bar] != "|") ++bar;
    std::string line;
    for (std::size_t i = 1; i < bar; ++i) line += (i > 1 ? " " : "") + words[i];
    line += "\r\n";
    if (bar == words.size()) {
      dos::writeOut(line);
      dos::exitProgram(0);
    }
    input.fromBytes = true;
    input.bytes = line;
    run(std::vector<std::string>(words.begin() + static_cast<long>(bar) + 1, words.end()), input);
  }
  if (words.size() > 1 && words.back().size() > 1 && words.back()[0] == '<') {
    std::string name = words.back().substr(1);
    words.pop_back();
    // Opened as it is: a link renamed over the answer file would hand the
    // program another file's text.
    if (int err = dos::openInputFile(name, dos::PathKind::AsGiven, input.file); err != 0) {
      dos::reportSystemError(name, err);
      dos::exitProgram(kOwnFailure);
    }
  }
  run(words, input);
}

}  // namespace qvb::command
