// The first word of each line of an area's duplicate list names a file that
// is already hatched.
#include "hatch/dup_lists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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
      {"a control byte inside a long word", "ABCDEFGH\x01JKLMNOP.ZIP 1\r\n",
       "ABCDEFGH\x01JKLMNOP.ZIP", true},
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

// What HATCH or the Tick system may do to a list between two reads. The
// index then answers as one that reads the list anew; an append is read on
// from where the last read ended, any other change reads it all again.
TEST(DupListFile, ChangedListIsAnsweredAsReadAnew) {
  const std::string x127(127, 'x');
  const auto append = [](std::string bytes) {
    return [bytes](const std::string& path) {
      std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    };
  };
  const auto rewrite = [](std::string bytes) {
    return [bytes](const std::string& path) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
  };
  struct Case {
    const char* what;
    std::string before;
    std::function<void(const std::string&)> change;
    bool readOn;  // read on from the old end, not anew
  } cases[] = {
      {"lines appended", "OLD.ZIP 12-01-91\r\n", append("NEW.ZIP\r\nLATE.ZIP\r\n"), true},
      {"a last line without its line break grows", "OLD.ZIP\r\nFOO.Z", append("IP 1\r\n"), true},
      {"a last line of blanks gets a word", "OLD.ZIP\r\n  ", append("NEW.ZIP\r\n"), true},
      {"a last line ending in a carriage return", "OLD.ZIP\r", append("\nNEW.ZIP\r\n"), true},
      {"a last piece of 127 characters is whole", x127, append("NEW.ZIP\r\n"), true},
      {"a long name appended", "OLD.ZIP\r\n", append("ABCDEFGHIJKLMNOP.ZIP\r\n"), true},
      {"appended past a Ctrl-Z", "OLD.ZIP\r\n\x1A", append("NEW.ZIP\r\n"), false},
      {"rewritten in place to its size", "OLD.ZIP\r\n", rewrite("NEW.ZIP\r\n"), false},
      {"rewritten in place, longer", "OLD.ZIP\r\n", rewrite("NEW.ZIP\r\nLATE.ZIP\r\n"), false},
      {"replaced by another file", "OLD.ZIP\r\n",
       [](const std::string& path) {
         std::ofstream(path + ".new", std::ios::binary) << "OLD.ZIP\r\nNEW.ZIP\r\n";
         std::rename((path + ".new").c_str(), path.c_str());
       },
       false},
      {"removed", "OLD.ZIP\r\n", [](const std::string& path) { std::remove(path.c_str()); }, false},
  };
  const std::vector<std::string> asked = {"OLD.ZIP",
                                          "NEW.ZIP",
                                          "LATE.ZIP",
                                          "FOO.Z",
                                          "FOO.ZIP",
                                          x127.substr(0, 13),
                                          "ABCDEFGHIJKLMNOP.ZIP"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.write("FILES1.DUP", c.before);
    CurrentEntry entry;
    entry.dupDir = dir.root;
    DupListIndex kept;
    qvb::hatch::startArea(kept, entry, "FILES1");
    for (const std::string& name : asked) qvb::hatch::expectName(kept, name);
    entry.fileName = asked[0];
    isAlreadyHatched(entry, "FILES1", kept);
    c.change(path);
    qvb::hatch::revalidateDupList(kept);
    EXPECT_EQ(kept.loaded, c.readOn);
    for (const std::string& name : asked) {
      entry.fileName = name;
      DupListIndex anew;
      EXPECT_EQ(isAlreadyHatched(entry, "FILES1", kept), isAlreadyHatched(entry, "FILES1", anew))
          << name;
    }
  }
}

}  // namespace

// A list that a Ctrl-Z ends is kept while it stays as it is, wherever in
// it the Ctrl-Z stands and however much follows it: nothing past a Ctrl-Z
// is ever read.
TEST(DupListFile, ListEndedByCtrlZIsKeptWhileUnchanged) {
  std::string lines;
  while (lines.size() < (std::size_t{3} << 20)) lines += "MORE.ZIP  12-01-91  Hatched\r\n";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a short list", "OLD.ZIP\r\n\x1A"},
      {"past the first block read", "OLD.ZIP\r\n\x1A" + lines},
      {"in the middle of a long list", lines + "OLD.ZIP\r\n\x1A" + lines},
  };
  ScratchDir dir;
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    paths.push_back(dir.write(std::to_string(paths.size()) + "/FILES1.DUP", c.bytes));
  }
  qvbtest::settleFiles(paths);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentEntry entry;
    entry.dupDir = dir.path(std::to_string(&c - cases));
    entry.fileName = "OLD.ZIP";
    DupListIndex index;
    EXPECT_TRUE(isAlreadyHatched(entry, "FILES1", index));
    qvb::hatch::revalidateDupList(index);
    EXPECT_TRUE(index.loaded) << "not read again";
  }
}
