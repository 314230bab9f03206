// The program's entry: the command line, the start, the walk, the end.
#pragma once

namespace qvb::driver {

// Deletes a QV-BROOD.$$$ left in the current directory; runs at every exit.
void removeAnswerFile();

// Runs the whole program; never returns.
[[noreturn]] void runQvBrood(int argc, char** argv);

}  // namespace qvb::driver
