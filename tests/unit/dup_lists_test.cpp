// The first word of each line of an area's duplicate list names a file that
// is already hatched.
#include "hatch/dup_lists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratch_dir.h"

namespace {

using qvb::CurrentEntry;
using qvb::hatch::DupListIndex;
using qvb::hatch::isAlreadyHatched;
using qvbtest::ScratchDir;

bool hatchedIn(std::string_view list, std::string_view fileName) {
  ScratchDir dir;
  dir.write("FILES1.DUP", list);
  CurrentEntry entry;
  entry.dupDir = dir.root;
  entry.fileName = fileName;
  DupListIndex index;
  return isAlreadyHatched(entry, "FILES1", index);
}

TEST(DupListFile, FirstWordOfEachLine) {
  const std::string x127(127, 'x');
  struct Case {
    const char* what;
    std::string list;
    const char* fileName;
    bool hatched;
  } cases[] = {
      {"name and date", "FOO.ZIP   12-01-91\r\n", "FOO.ZIP", true},
      {"leading blanks", "  FOO.ZIP\r\n", "FOO.ZIP", true},
      {"tab and date", "FOO.ZIP\t12-01-91\r\n", "FOO.ZIP", true},
      {"last line without line break", "BAR.ZIP\r\nFOO.ZIP", "FOO.ZIP", true},
      {"among others", "A.ZIP\r\n\r\n   \r\nFOO.ZIP 1\r\nB.ZIP\r\n", "FOO.ZIP", true},
      {"case counts", "foo.zip\r\n", "FOO.ZIP", false},
      {"only the first word", "BAR.ZIP FOO.ZIP\r\n", "FOO.ZIP", false},
      {"a longer word", "FOO.ZIPX\r\nXFOO.ZIP\r\n", "FOO.ZIP", false},
      {"a high byte belongs to the word", "FOO.ZIP\xA0\r\n", "FOO.ZIP", false},
      {"empty and blank lines name nothing", "\r\n \t\r\n", "FOO.ZIP", false},
      {"the second piece of a 200-character line is a line",
       x127 + "FOO.ZIP 12-01-91" + std::string(57, 'd') + "\r\n", "FOO.ZIP", true},
      {"...but not when the piece starts inside a word", std::string(125, 'x') + " FOO.ZIP\r\n",
       "FOO.ZIP", false},
      {"Ctrl-Z ends the list",
       "BAR.ZIP\r\n\x1A"
       "FOO.ZIP\r\n",
       "FOO.ZIP", false},
      {"NUL ends a line's text", std::string("\0FOO.ZIP\r\n", 10), "FOO.ZIP", false},
      {"13 characters", "ABCDEFGHIJKL.\r\n", "ABCDEFGHIJKL.", true},
      {"14 characters", "ABCDEFGHIJKLM.\r\n", "ABCDEFGHIJKLM.", true},
      {"a 14-character word is not its 13-character start", "ABCDEFGHIJKL.X\r\n", "ABCDEFGHIJKL.",
       false},
      {"a 13-character word is not a 14-character name", "ABCDEFGHIJKL.\r\n", "ABCDEFGHIJKL.X",
       false},
      {"a name longer than a listing's", "ABCDEFGHIJKLMNOP.ZIP\r\n", "ABCDEFGHIJKLMNOP.ZIP", true},
      {"a long name not in the list", "ABCDEFGHIJKLMNOP.ZIPX\r\n", "ABCDEFGHIJKLMNOP.ZIP", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hatchedIn(c.list, c.fileName), c.hatched) << c.what;
}

// A large list: every name it holds is found, and no other.
TEST(DupListFile, ManyNames) {
  std::string list;
  for (int i = 0; i < 5000; ++i) list += "F" + std::to_string(100000 + i) + ".ZIP 12-01-91\r\n";
  ScratchDir dir;
  dir.write("FILES1.DUP", list);
  CurrentEntry entry;
  entry.dupDir = dir.root;
  DupListIndex index;
  for (int i = 0; i < 5000; i += 7) {
    entry.fileName = "F" + std::to_string(100000 + i) + ".ZIP";
    EXPECT_TRUE(isAlreadyHatched(entry, "FILES1", index)) << entry.fileName;
  }
  for (const char* absent : {"F105000.ZIP", "F099999.ZIP", "F100000.ZI", "f100000.zip"}) {
    entry.fileName = absent;
    EXPECT_FALSE(isAlreadyHatched(entry, "FILES1", index)) << absent;
  }
}

TEST(DupListFile, AreaWithoutListHasNothingHatched) {
  ScratchDir dir;
  CurrentEntry entry;
  entry.dupDir = dir.root;
  entry.fileName = "FOO.ZIP";
  DupListIndex index;
  EXPECT_FALSE(isAlreadyHatched(entry, "FILES1", index));
}

// A name that only the file can answer for (longer than the table keeps)
// is looked up in the list again: a list that can't be read through then
// may name any file, and says so; one that is gone names none.
TEST(DupListFile, ListThatCantBeReadAgainNamesEveryFile) {
  for (bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "gone" : "a directory now");
    ScratchDir dir;
    dir.write("FILES1.DUP", "ABCDEFGHIJKLMNOP.ZIP\r\n");
    CurrentEntry entry;
    entry.dupDir = dir.root;
    entry.fileName = "FOO.ZIP";
    DupListIndex index;
    EXPECT_FALSE(isAlreadyHatched(entry, "FILES1", index));
    std::filesystem::remove(dir.path("FILES1.DUP"));
    if (!gone) dir.makeDir("FILES1.DUP");
    entry.fileName = "ABCDEFGHIJKLMNOQ.ZIP";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(isAlreadyHatched(entry, "FILES1", index), !gone);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              gone ? "" : dir.root + "\\FILES1.DUP: Is a directory\n");
  }
}

// The list is "%s\%s.DUP": with no STOPDUP value it is looked for from the
// root, and its directory and name are found whatever their case.
TEST(DupListFile, PathFromDirectoryAndBaseName) {
  ScratchDir dir;
  dir.write("tick/dupes/files1.dup", "FOO.ZIP\r\n");
  CurrentEntry entry;
  entry.fileName = "FOO.ZIP";
  DupListIndex index;
  entry.dupDir = dir.root + "\\TICK\\DUPES";
  EXPECT_TRUE(isAlreadyHatched(entry, "FILES1", index));
  DupListIndex fromRoot;
  entry.dupDir = "";
  EXPECT_TRUE(isAlreadyHatched(entry, dir.root.substr(1) + "/tick/dupes/FILES1", fromRoot));
}

}  // namespace
