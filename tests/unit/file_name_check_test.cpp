// Names from a listing must be plain DOS file names before they are joined to
// a directory or handed to HATCH.
#include "bbs/file_name_check.h"

#include <gtest/gtest.h>

#include <string>

using qvb::bbs::isValidFileName;
using qvb::bbs::printableName;

TEST(FileNameCheck, Table) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"NEWTOOL.ZIP", true},
      {"README.", true},
      {"A.", true},
      {"NAME.EX", true},
      {"\x81NAME.ZIP", true},  // code page 437 letters are fine
      {"A-B_C~1.$$$", true},
      {".", false},
      {"..", false},
      {".ZIP", false},  // empty before its dot
      {"", false},
      {"..\\BOOT .INI", false},
      {"A B.ZIP", false},
      {"C:FILE.ZIP", false},
      {"DIR\\FILE.ZIP", false},
      {"DIR/FILE.ZIP", false},
      {"*.ZIP", false},
      {"FILE?.ZIP", false},
      {"\"Q\".ZIP", false},
      {"A<B.ZIP", false},
      {"A>B.ZIP", false},
      {"A|B.ZIP", false},
      {"TAB\t.ZIP", false},
      {"BELL\x07.ZIP", false},
      {"DEL\x7F.ZIP", false},
      {"ESC\x1B[2J.ZIP", false},
      // DOS devices answer in every directory, whatever follows the dot.
      {"NUL.ZIP", false},
      {"con.", false},
      {"Aux.TXT", false},
      {"PRN.DOC", false},
      {"COM1.LZH", false},
      {"com9.", false},
      {"LPT1.", false},
      {"LPT9.ZIP", false},
      {"CLOCK$.", false},
      {"conin$.DAT", false},
      {"CONOUT$.", false},
      {"NUL.ZIP.ZIP", false},
      {"NULL.ZIP", true},
      {"CON1.ZIP", true},
      {"COM0.ZIP", true},
      {"COM10.", true},
      {"LPT.ZIP", true},
      {"ACON.ZIP", true},
      {"CONIN.ZIP", true},
      {"CLOCK.", true},
      {"ZIP.CON", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidFileName(c.name), c.valid) << c.name;
}

TEST(FileNameCheck, PrintableNameMasksControlBytes) {
  EXPECT_EQ(printableName("ESC\x1B[2J.\x7F\x01Z"), "ESC?[2J.??Z");
  EXPECT_EQ(printableName("..\\BOOT .INI"), "..\\BOOT .INI");
  EXPECT_EQ(printableName("\xDB\x81.ZIP"), "\xDB\x81.ZIP");
}
