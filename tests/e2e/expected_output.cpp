/*
 * Builds the exact bytes, colour escapes included, that tests compare with a run's output; every
 * piece ends in a line feed, so callers simply join them in printing order.
 */
#include "expected_output.h"

namespace qvbtest {

std::string readingLine(std::string_view base, int count) {
  return "\xAF Reading " + std::string(base) + ".DIR \xC4 Total of " + std::to_string(count) +
         " file(s)\n";
}

// Two spaces follow .DIR here but one in readingLine; the comparison is exact, so keep both.
std::string unableLine(std::string_view base) {
  return "\xAF Reading " + std::string(base) + ".DIR  \xC4 Unable to open\n";
}

// The bars stay 22 and 23 long whatever the name's length.
std::string nowProcessing(std::string_view fileName) {
  return "\x1b[0;1;34m" + std::string(22, '\xC4') + "  \x1b[37mNow Processing " +
         std::string(fileName) + "  \x1b[34m" + std::string(23, '\xC4') + "\x1b[0m\n";
}

// The first three rows each fill 44 columns after the 13-column indent, e.g. 1 + 43.
std::string titleScreen() {
  return "\x1b[13C\x1b[0;1;34m\xDC\x1b[0;34m" + std::string(43, '\xDC') + "\n" +
         "\x1b[13C\x1b[1m\xDB\x1b[0;34m\xDB \x1b[1;33mQuorvane Automatic Hatching Program "
         "v1.2\x1b[0;34m\xDB\n" +
         "\x1b[13C\x1b[1m\xDB\x1b[44m" + std::string(43, '\xDC') + "\x1b[40m\n" +
         "\x1b[44m\x1b[24C\x1b[35;40mby The QV-BROOD Authors\x1b[0m\n\n";
}

std::string executingLines(std::string_view fileName) {
  return std::string(fileName) + ":  Executing HATCH to process\n\n  \x1b[0;1;30m" +
         std::string(7, '\xB0') + std::string(7, '\xB1') + std::string(7, '\xB2') +
         std::string(7, '\xDB') + "  \x1b[37mExecuting HATCH  \x1b[30m" + std::string(7, '\xDB') +
         std::string(7, '\xB2') + std::string(7, '\xB1') + std::string(7, '\xB0') + "\x1b[0m\n";
}

}  // namespace qvbtest
