// Expected console lines of the walk, for the end-to-end tests.
#pragma once

#include <string>
#include <string_view>

#include "harness.h"

namespace qvbtest {

// The title and both "Retrieved" lines, with the fixture's C:\DUPES.
inline std::string startLines() {
  return titleScreen() + "Retrieved STATUS.DAT information\n" +
         "Retrieved STOPDUP directory: C:\\DUPES\n";
}

// The three lines of a file that passed every test, then the lines before
// a successful HATCH run.
inline std::string hatchedLines(std::string_view file, std::string_view area) {
  const std::string f(file);
  const std::string a(area);
  return nowProcessing(f) + f + ":  Not processed yet according to " + a + ".DUP\n" + f +
         ":  Found in download/upload directory of " + a + "\n" + executingLines(f);
}

}  // namespace qvbtest
