// Expected console text: the pieces of a run's screen and whole runs on
// the Bbs fixture built from them.
#pragma once

#include <string>
#include <string_view>

#include "harness.h"

namespace qvbtest {

// Console notation.
inline constexpr std::string_view kEsc = "\x1b";
std::string readingLine(std::string_view base, int count);
std::string unableLine(std::string_view base);
std::string nowProcessing(std::string_view fileName);
std::string titleScreen();  // the four title rows as redirected output has them
std::string executingLines(std::string_view fileName);  // the "Executing HATCH" lines

// The title and the two "Retrieved" lines of a run on the Bbs fixture.
inline std::string startLines() {
  return titleScreen() + "Retrieved STATUS.DAT information\n" +
         "Retrieved STOPDUP directory: C:\\DUPES\n";
}

// The three lines of a file that passed every test.
inline std::string announcedLines(std::string_view name, std::string_view area) {
  std::string n(name);
  std::string a(area);
  return nowProcessing(n) + n + ":  Not processed yet according to " + a + ".DUP\n" + n +
         ":  Found in download/upload directory of " + a + "\n";
}

// What the walk writes for a file it hands to HATCH, up to HATCH's run;
// `longForm` adds the line of the answer-file form.
inline std::string hatchLines(std::string_view name, std::string_view area, bool longForm = false) {
  std::string n(name);
  return announcedLines(n, area) + executingLines(n) +
         (longForm ? n + ":  (Using alternative execution procedure)\n" : "");
}

inline const std::string kUnableToExecute = "\nQv-Brood:  Unable to execute HATCH\n";
inline const std::string kUnknownError = "An unknown error occurred when executing HATCH.\n";

}  // namespace qvbtest
