/*
 * Draws the title and syntax screens and builds the line that announces a file, from escape
 * sequences and code page 437 glyphs. Both screens clear the console and draw the same title box
 * first. A colour stays set from row to row until another code changes it, so the order of the
 * rows matters.
 */
#include "driver/screens.h"

#include "common/console_text.h"
#include "platform/dos.h"

namespace qvb::driver {
namespace {

using namespace qvb::text;

// "by " and twenty characters: the title box leaves room for 23.
constexpr std::string_view kCredits = "by The QV-BROOD Authors";
static_assert(kCredits.size() == 23);

void row(const std::string& content) { dos::writeOut(content + "\n"); }

// The first three rows start 13 columns in and are 44 cells wide: in the second, two blocks, a
// space, 40 characters of title and a closing block.
void titleRows() {
  row(right(13) + colour("0;1;34") + std::string(kLowerHalf) + colour("0;34") +
      repeat(kLowerHalf, 43));
  row(right(13) + colour("1") + std::string(kFullBlock) + colour("0;34") + std::string(kFullBlock) +
      " " + colour("1;33") + "Quorvane Automatic Hatching Program v1.2" + colour("0;34") +
      std::string(kFullBlock));
  row(right(13) + colour("1") + std::string(kFullBlock) + colour("44") + repeat(kLowerHalf, 43) +
      colour("40"));
  row(colour("44") + right(24) + colour("35;40") + std::string(kCredits) + colour("0") + "\n");
}

}  // namespace

void showTitle() {
  dos::clearScreen();
  titleRows();
}

void showSyntax() {
  dos::clearScreen();
  titleRows();
  row(colour("0;1;36") + "Syntax: " + colour("31") + "QV-BROOD " + colour("0;32") + "[" +
      colour("1") + "Tick Configuration File" + colour("0;32") + "]");
  // The row before ended its line after 42 characters; going up and 43 right continues it after
  // one blank.
  row(up() + right(43) + "[" + colour("1") + "Days to be released" + colour("0;32") + "]\n");
  row(colour("1;31") + "Tick Configuration File:  " + colour("33") +
      "Directory and filename of your Tick C");
  // The 26 and 37 characters above end at column 63, where the split word goes on.
  row(up() + right(63) + "onfiguration");
  row(right(26) + "(HATCH uses this)");
  row(right(26) + colour("36") + "Example:  C:\\MAILER\\TIC.CFG\n");
  row(colour("31") + "Days to be released:" + right(6) + colour("33") +
      "The number of days to release file(s)");
  row(right(26) + "(HATCH uses this)");
  row(right(26) + colour("36") + "Example:  0  (0 for NOW)" + colour("0"));
}

std::string nowProcessingLine(std::string_view fileName) {
  return colour("0;1;34") + repeat(kLine, 22) + "  " + colour("37") + "Now Processing " +
         std::string(fileName) + "  " + colour("34") + repeat(kLine, 23) + colour("0") + "\n";
}

}  // namespace qvb::driver
