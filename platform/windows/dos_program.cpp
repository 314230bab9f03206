// DOS programs on Windows: Windows starts them by its own means, or says it
// can't; they are never run under DOSBox here.
#include "platform/dos.h"

namespace dos {

ProgramPlan planProgram(const std::string&) { return {}; }

int runDosProgram(const ProgramPlan&, const std::vector<std::string>&, ChildInput&,
                  std::string& failure) {
  failure = "a DOS program can't be started under DOSBox on Windows";
  return -1;
}

}  // namespace dos
