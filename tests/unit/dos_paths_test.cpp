// DOS paths on the host: drive letters, both separators, names in any case.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/dos.h"
#include "scratch_dir.h"

namespace {

using qvbtest::InDirectory;
using qvbtest::ScratchDir;

// A tree below a mapped drive C, and a cwd with a file in it. Every case runs
// with the directory cache off and on: the two answer lookups differently.
class DosPaths : public ::testing::TestWithParam<bool> {
 protected:
  ScratchDir dir;
  void SetUp() override {
    dir.write("c/files/new/newtool.zip", "z");
    dir.write("c/files/readme", "r");
    dir.write("c/files/a.b", "ab");
    dir.write("c/twice/README.TXT", "upper");
    dir.write("c/twice/ReadMe.txt", "mixed");
    dir.write("c/twice/readme.txt", "lower");
    dir.write("run/here.txt", "h");
    // A name as written is tried first, even where it leads nowhere.
    dir.write("c/links/A.X", "a");
    ::symlink("nowhere", dir.path("c/links/a.x").c_str());
    ::setenv("QVB_DRIVE_C", dir.path("c").c_str(), 1);
    ::setenv("QVB_DRIVE_E", "", 1);
    ::unsetenv("QVB_DRIVE_Q");
    dos::setDirectoryCaching(GetParam());
  }
  void TearDown() override {
    dos::setDirectoryCaching(false);
    ::unsetenv("QVB_DRIVE_C");
    ::unsetenv("QVB_DRIVE_E");
  }
  std::string resolved(std::string_view dosPath) {
    std::string host;
    EXPECT_EQ(dos::resolvePath(dosPath, dos::PathKind::Formed, host), 0) << dosPath;
    return host;
  }
};

TEST_P(DosPaths, ResolvesToTheHostFile) {
  const std::string c = dir.path("c");
  struct Case {
    const char* dosPath;
    std::string host;
  } cases[] = {
      {"C:\\FILES\\NEW\\NEWTOOL.ZIP", c + "/files/new/newtool.zip"},
      {"c:\\Files\\New\\NewTool.Zip", c + "/files/new/newtool.zip"},
      {"C:FILES\\NEW\\NEWTOOL.ZIP", c + "/files/new/newtool.zip"},
      {"C:/FILES/NEW\\NEWTOOL.ZIP", c + "/files/new/newtool.zip"},
      {"C:\\\\FILES\\\\\\NEW//NEWTOOL.ZIP", c + "/files/new/newtool.zip"},
      {"C:\\FILES\\README.", c + "/files/readme"},         // FILE. is FILE
      {"C:\\TWICE\\readme.txt", c + "/twice/readme.txt"},  // as written wins
      {"C:\\TWICE\\rEADME.TXT", c + "/twice/README.TXT"},  // else first in byte order
      {"C:\\FILES\\NEW\\..\\README", c + "/files/new/../readme"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(resolved(k.dosPath), k.host) << k.dosPath;
    EXPECT_TRUE(dos::exists(k.dosPath, dos::PathKind::Formed)) << k.dosPath;
  }
}

TEST_P(DosPaths, ExistenceTable) {
  InDirectory cwd(dir.path("run"));
  const std::string root = dir.root;
  std::string rootDos = root;  // the scratch dir as a DOS path from the root
  for (char& ch : rootDos) {
    if (ch == '/') ch = '\\';
  }
  struct Case {
    std::string dosPath;
    bool there;
  } cases[] = {
      {"C:\\FILES\\NEW\\NEWTOOL.ZIP", true},
      {"C:\\FILES\\NEW", true},  // a directory counts
      {"C:\\FILES\\NEW\\", true},
      {"C:\\FILES\\NEW\\MISSING.ZIP", false},
      {"C:\\NOPE\\NEWTOOL.ZIP", false},
      {"C:\\FILES\\NEWTOOL.ZIP\\", false},
      {"C:\\FILES\\README\\X", false},  // through a file
      {"C:\\FILES\\A.B.", false},       // only a name with one dot drops it
      {"C:\\FILES\\A.B", true},
      {"C:\\LINKS\\A.X", true},
      {"C:\\LINKS\\a.x", false},     // the dangling link, as written
      {"C:\\LINKS\\a.X", true},      // no such name: the first in byte order
      {"Q:\\FILES\\README", false},  // unmapped drive
      {"E:\\FILES\\README", false},  // drive set to the empty text
      {"HERE.TXT", true},            // relative to the current directory
      {"here.txt", true},
      {".\\HERE.TXT", true},
      {"NEWTOOL.ZIP", false},
      {rootDos + "\\C\\FILES\\README", true},  // a leading separator starts at the root
      {"/" + root.substr(1) + "/c/files/readme", true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(dos::exists(k.dosPath, dos::PathKind::Formed), k.there) << k.dosPath;
    // Joined from a directory and a name, cut anywhere, it is the same path.
    for (std::size_t cut = 0; cut <= k.dosPath.size(); ++cut) {
      EXPECT_EQ(dos::existsIn(std::string_view(k.dosPath).substr(0, cut),
                              std::string_view(k.dosPath).substr(cut), dos::PathKind::Formed),
                k.there)
          << k.dosPath << " cut at " << cut;
    }
  }
}

TEST_P(DosPaths, UnmappedDrivesDoNotExist) {
  std::string host;
  EXPECT_EQ(dos::resolvePath("Q:\\X", dos::PathKind::AsGiven, host), ENOENT);
  EXPECT_EQ(dos::resolvePath("E:\\X", dos::PathKind::AsGiven, host), ENOENT);
  dos::BinaryFile file;
  EXPECT_EQ(dos::openBinary("Q:\\X", dos::PathKind::AsGiven, file), ENOENT);
  EXPECT_FALSE(file.isOpen());
}

// A path the program forms lives in 128 bytes: 127 characters are fine, one
// more names nothing. A path the sysop typed is used whatever its length.
TEST_P(DosPaths, FormedPathsHoldAtMost127Characters) {
  const std::string name127(124, 'N');  // "C:\" and 124 characters
  const std::string name128(125, 'M');
  dir.write("c/" + name127, "x");
  dir.write("c/" + name128, "x");
  const std::string at127 = "C:\\" + name127;
  const std::string at128 = "C:\\" + name128;
  ASSERT_EQ(at127.size(), 127u);
  EXPECT_TRUE(dos::exists(at127, dos::PathKind::Formed));
  EXPECT_FALSE(dos::exists(at128, dos::PathKind::Formed));
  EXPECT_TRUE(dos::exists(at128, dos::PathKind::AsGiven));
  EXPECT_TRUE(dos::existsIn("C:\\", name127, dos::PathKind::Formed));
  EXPECT_FALSE(dos::existsIn("C:\\", name128, dos::PathKind::Formed));
  dos::BinaryFile file;
  EXPECT_EQ(dos::openBinary(at128, dos::PathKind::Formed, file), ENAMETOOLONG);
  EXPECT_EQ(dos::errorText(ENAMETOOLONG), "File name too long");
  ASSERT_EQ(dos::openBinary(at128, dos::PathKind::AsGiven, file), 0);
  dos::closeBinary(file);
}

// An identity proves a file unchanged only when a change can't fall into
// the tick of either time: a time set back (touch -d) is no settled file.
TEST(FileIdentity, SettledOnlyWhenBothTimesAreOld) {
  const std::int64_t now = std::time(nullptr);
  struct Case {
    std::int64_t mtime;
    std::int64_t ctime;
    bool settled;
  } cases[] = {{now - 3600, now - 3600, true}, {now - 3600, now, false}, {now, now - 3600, false}};
  for (const Case& c : cases) {
    dos::FileIdentity id;
    id.valid = true;
    id.mtimeSec = c.mtime;
    id.ctimeSec = c.ctime;
    EXPECT_EQ(dos::identityIsSettled(id), c.settled) << c.mtime - now << " " << c.ctime - now;
  }
}

INSTANTIATE_TEST_SUITE_P(Cache, DosPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cached" : "Uncached"; });

}  // namespace
