// DOS paths on the host: drive letters, both separators, names in any case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "scratch_dir.h"

namespace {

using qvbtest::InDirectory;
using qvbtest::ScratchDir;
using qvbtest::settleFiles;

// The tree of the tests below, below `dir`.
void writeTree(const ScratchDir& dir) {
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
  dir.write("c/one/first.zip", "1");
  dir.write("c/two/second.zip", "2");
  ::symlink("one", dir.path("c/link").c_str());
}

// A tree below a mapped drive C, and a cwd with a file in it. Every case runs
// with the directory cache off, reading each directory once (checked by its
// identity), and watching what changes: each answers lookups differently.
class DosPaths : public ::testing::TestWithParam<dos::DirectoryCaching> {
 protected:
  ScratchDir dir;
  void SetUp() override {
    writeTree(dir);
    ::setenv("QVB_DRIVE_C", dir.path("c").c_str(), 1);
    ::setenv("QVB_DRIVE_E", "", 1);
    ::unsetenv("QVB_DRIVE_Q");
    dos::setDirectoryCaching(GetParam(), 0);  // every directory watched
  }
  void TearDown() override {
    dos::setDirectoryCaching(dos::DirectoryCaching::Off);
    ::unsetenv("QVB_DRIVE_C");
    ::unsetenv("QVB_DRIVE_E");
  }
  // Sets the tree down to c/files/new an hour back, waits until that
  // setting is older than a timestamp tick, and starts the cache anew: the
  // directories are then as settled as a BBS's. Returns the time set.
  struct timespec settleTree() {
    const struct timespec old =
        settleFiles({dir.path(""), dir.path("c"), dir.path("c/files"), dir.path("c/files/new")});
    dos::setDirectoryCaching(GetParam(), 0);
    return old;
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

// The identity of a file, asked for again after each HATCH run, is that of
// the file its path resolves to, whichever spelling HATCH leaves on disk:
// asked twice (the second time the path is known to be spelt as on disk),
// and again after the spelling changed.
TEST_P(DosPaths, IdentityIsThatOfTheResolvedFile) {
  InDirectory cwd(dir.path("run"));
  const auto inodeOf = [](const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
  };
  const auto identity = [](std::string_view dosPath) {
    const dos::FileIdentity id = dos::identityOf(dosPath, dos::PathKind::Formed);
    return id.valid ? id.inode : 0;
  };
  for (const char* dosPath :
       {"C:\\FILES\\NEW\\NEWTOOL.ZIP", "C:\\files\\new\\newtool.zip", "C:\\FILES\\README.",
        "C:\\twice\\readme.txt", "C:\\TWICE\\rEADME.TXT", "C:\\FILES\\NEW\\..\\README",
        "C:\\LINKS\\A.X", "here.txt", "C:\\LINK\\FIRST.ZIP"}) {
    for (int ask = 0; ask < 2; ++ask) {
      EXPECT_EQ(identity(dosPath), inodeOf(resolved(dosPath))) << dosPath << " ask " << ask;
    }
  }
  EXPECT_EQ(identity("C:\\LINKS\\a.x"), 0u);  // the dangling link as written
  EXPECT_EQ(identity("C:\\FILES\\A.B."), 0u);

  // Spelt as on disk, then gone in that spelling: the first in byte order
  // of those left, then the one spelt as asked again, then none.
  const std::string lower = dir.path("c/twice/readme.txt");
  ::unlink(lower.c_str());
  dos::revalidateDirectoryCache();
  EXPECT_EQ(identity("C:\\twice\\readme.txt"), inodeOf(dir.path("c/twice/README.TXT")));
  dir.write("c/twice/readme.txt", "back");
  dos::revalidateDirectoryCache();
  EXPECT_EQ(identity("C:\\twice\\readme.txt"), inodeOf(lower));
  for (const char* name : {"readme.txt", "README.TXT", "ReadMe.txt"}) {
    ::unlink(dir.path(std::string("c/twice/") + name).c_str());
  }
  dos::revalidateDirectoryCache();
  EXPECT_EQ(identity("C:\\twice\\readme.txt"), 0u);
}

// More changes between two revalidations than one read of the system's
// notifications holds (long names, in a settled directory whose listing has
// room for them all): every one is seen.
TEST_P(DosPaths, ManyChangesAtOnceAreAllSeen) {
  if (GetParam() != dos::DirectoryCaching::Watched) GTEST_SKIP() << "no notifications read";
  for (int i = 0; i < 1100; ++i) dir.write("c/files/new/f" + std::to_string(i), "x");
  settleTree();
  EXPECT_FALSE(dos::existsIn("C:\\FILES\\NEW\\", "X", dos::PathKind::AsGiven));
  const std::string longPart(200, 'n');
  for (int i = 0; i < 200; ++i) dir.write("c/files/new/" + longPart + std::to_string(i), "x");
  dos::revalidateDirectoryCache();
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(
        dos::existsIn("C:\\FILES\\NEW\\", longPart + std::to_string(i), dos::PathKind::AsGiven))
        << i;
  }
}

// What a run may see change in a directory between two revalidations (HATCH
// adding, moving or renaming files): the cache then answers as the file
// system does.
TEST_P(DosPaths, ChangedDirectoryIsAnsweredAsReadAnew) {
  struct Case {
    const char* what;
    void (*change)(const ScratchDir&);
  } cases[] = {
      {"a file added", [](const ScratchDir& d) { d.write("c/files/added.zip", "a"); }},
      {"a file removed", [](const ScratchDir& d) { ::unlink(d.path("c/files/a.b").c_str()); }},
      {"a file renamed",
       [](const ScratchDir& d) {
         ::rename(d.path("c/files/readme").c_str(), d.path("c/files/ReadMe.Txt").c_str());
       }},
      {"a name in another case added", [](const ScratchDir& d) { d.write("c/files/README", "R"); }},
      {"one of three names in other cases removed",
       [](const ScratchDir& d) { ::unlink(d.path("c/twice/README.TXT").c_str()); }},
      {"a directory renamed",
       [](const ScratchDir& d) {
         ::rename(d.path("c/files/new").c_str(), d.path("c/files/old").c_str());
       }},
      {"a directory replaced by another",
       [](const ScratchDir& d) {
         ::rename(d.path("c/files").c_str(), d.path("c/gone").c_str());
         d.write("c/FILES/NEW/OTHER.ZIP", "o");
       }},
      {"a link led elsewhere",
       [](const ScratchDir& d) {
         ::unlink(d.path("c/links/a.x").c_str());
         ::symlink("A.X", d.path("c/links/a.x").c_str());
       }},
      {"a link to a directory led to another",
       [](const ScratchDir& d) {
         ::unlink(d.path("c/link").c_str());
         ::symlink("two", d.path("c/link").c_str());
       }},
      // As ln -sfn does it: a new link renamed over the old one. The
      // directory it led to sees nothing of it.
      {"a link to a directory renamed over by one to another",
       [](const ScratchDir& d) {
         ::symlink("two", d.path("c/link.new").c_str());
         ::rename(d.path("c/link.new").c_str(), d.path("c/link").c_str());
       }},
      {"a file added, the directory's times set back",
       [](const ScratchDir& d) {
         struct stat st {};
         ::stat(d.path("c/files").c_str(), &st);
         d.write("c/files/late.zip", "l");
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, d.path("c/files").c_str(), times, 0);
       }},
  };
  const std::vector<std::string> probes = {"C:\\FILES\\ADDED.ZIP",
                                           "C:\\FILES\\A.B",
                                           "C:\\FILES\\README",
                                           "C:\\FILES\\README.TXT",
                                           "C:\\FILES\\README.",
                                           "C:\\FILES\\NEW\\NEWTOOL.ZIP",
                                           "C:\\FILES\\OLD\\NEWTOOL.ZIP",
                                           "C:\\FILES\\NEW\\OTHER.ZIP",
                                           "C:\\TWICE\\readme.txt",
                                           "C:\\TWICE\\rEADME.TXT",
                                           "C:\\TWICE\\ReadMe.txt",
                                           "C:\\LINKS\\a.x",
                                           "C:\\LINKS\\A.x",
                                           "C:\\FILES\\LATE.ZIP",
                                           "C:\\FILES\\NEW\\",
                                           "C:\\LINK\\FIRST.ZIP",
                                           "C:\\LINK\\SECOND.ZIP"};
  struct Answers {
    std::vector<bool> there, thereIn;
    std::vector<int> errors;
    std::vector<std::string> hosts;
    bool operator==(const Answers&) const = default;
  };
  const auto ask = [&probes] {
    Answers a;
    for (const std::string& p : probes) {
      a.there.push_back(dos::exists(p, dos::PathKind::Formed));
      const std::size_t cut = p.find_last_of('\\') + 1;
      a.thereIn.push_back(dos::existsIn(p.substr(0, cut), p.substr(cut), dos::PathKind::Formed));
      std::string host;
      a.errors.push_back(dos::resolvePath(p, dos::PathKind::Formed, host));
      a.hosts.push_back(host);
    }
    return a;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir tree;
    writeTree(tree);
    ::setenv("QVB_DRIVE_C", tree.path("c").c_str(), 1);
    dos::setDirectoryCaching(GetParam(), 0);  // every directory watched
    ask();                                    // every directory read before the change
    c.change(tree);
    dos::revalidateDirectoryCache();
    const Answers cached = ask();
    dos::setDirectoryCaching(dos::DirectoryCaching::Off);
    EXPECT_TRUE(cached == ask());
  }
}

// Directories spelt on disk as the DOS path writes them: a change on the
// way to the last one (a directory in another case added beside one,
// renamed away, replaced) is seen when the last one is as it was, in a
// settled tree as in a new one. One spelt otherwise on the way gives way
// to one as written that comes. Each case has a tree and a cache of its
// own: a resolution checked in full brings every kept one up to date.
TEST_P(DosPaths, ChangeOnTheWayToADirectoryFoundAsWrittenIsSeen) {
  struct Case {
    const char* what;
    std::string probe;
    void (*change)(const ScratchDir&);
    bool there;
  };
  const Case cases[] = {
      {"one as written beside one in another case", "C:\\S4\\AREA\\A.ZIP",
       [](const ScratchDir& d) { d.makeDir("c/S4/AREA"); }, false},
      {"one in another case beside", "C:\\S1\\AREA\\A.ZIP",
       [](const ScratchDir& d) { d.makeDir("c/s1/AREA"); }, true},
      {"renamed away, one in another case beside", "C:\\S2\\AREA\\A.ZIP",
       [](const ScratchDir& d) { ::rename(d.path("c/S2").c_str(), d.path("c/X2").c_str()); }, true},
      {"replaced", "C:\\S3\\AREA\\A.ZIP",
       [](const ScratchDir& d) {
         ::rename(d.path("c/S3").c_str(), d.path("c/X3").c_str());
         d.makeDir("c/S3/AREA");
       },
       false},
  };
  for (bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "settled" : "new");
    // A tree for each case, all set back at once.
    ScratchDir trees[std::size(cases)];
    std::vector<std::string> directories;
    for (const ScratchDir& tree : trees) {
      tree.write("c/S1/AREA/A.ZIP", "1");
      tree.write("c/S2/AREA/A.ZIP", "2");
      tree.write("c/s2/AREA/A.ZIP", "2 in lower case");
      tree.write("c/S3/AREA/A.ZIP", "3");
      tree.write("c/s4/AREA/A.ZIP", "4 in lower case");
      for (const char* d : {"c", "c/S1", "c/S1/AREA", "c/S2", "c/S2/AREA", "c/s2", "c/s2/AREA",
                            "c/S3", "c/S3/AREA", "c/s4", "c/s4/AREA"}) {
        directories.push_back(tree.path(d));
      }
    }
    if (settled) settleFiles(directories);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].what);
      ::setenv("QVB_DRIVE_C", trees[i].path("c").c_str(), 1);
      dos::setDirectoryCaching(GetParam(), 0);
      EXPECT_TRUE(dos::exists(cases[i].probe, dos::PathKind::Formed));
      cases[i].change(trees[i]);
      dos::revalidateDirectoryCache();
      EXPECT_EQ(dos::exists(cases[i].probe, dos::PathKind::Formed), cases[i].there);
    }
  }
}

// A link to a directory re-pointed (renamed over, as ln -sfn does): what
// changes later in the directory it leads to now is seen too.
TEST_P(DosPaths, DirectoryBehindARePointedLinkIsFollowedOn) {
  EXPECT_TRUE(dos::exists("C:\\LINK\\FIRST.ZIP", dos::PathKind::Formed));
  ::symlink("two", dir.path("c/link.new").c_str());
  ::rename(dir.path("c/link.new").c_str(), dir.path("c/link").c_str());
  dos::revalidateDirectoryCache();
  EXPECT_FALSE(dos::exists("C:\\LINK\\FIRST.ZIP", dos::PathKind::Formed));
  EXPECT_TRUE(dos::exists("C:\\LINK\\SECOND.ZIP", dos::PathKind::Formed));
  dir.write("c/two/third.zip", "3");
  dos::revalidateDirectoryCache();
  EXPECT_TRUE(dos::exists("C:\\LINK\\THIRD.ZIP", dos::PathKind::Formed));
}

// A change whose times are set back (touch -d, cp -p) to those of a tree
// long settled: only the status change time tells, and it is seen.
TEST_P(DosPaths, ChangeWithTheTimesOfASettledTreeIsSeen) {
  const struct timespec old = settleTree();
  const struct timespec times[2] = {old, old};
  EXPECT_FALSE(dos::existsIn("C:\\FILES\\NEW\\", "LATE.ZIP", dos::PathKind::Formed));
  dir.write("c/files/new/late.zip", "l");
  ::utimensat(AT_FDCWD, dir.path("c/files/new").c_str(), times, 0);
  dos::revalidateDirectoryCache();
  EXPECT_TRUE(dos::existsIn("C:\\FILES\\NEW\\", "LATE.ZIP", dos::PathKind::Formed));
}

INSTANTIATE_TEST_SUITE_P(Cache, DosPaths,
                         ::testing::Values(dos::DirectoryCaching::Off,
                                           dos::DirectoryCaching::ReadOnce,
                                           dos::DirectoryCaching::Watched),
                         [](const auto& test) {
                           switch (test.param) {
                             case dos::DirectoryCaching::Off:
                               return "Uncached";
                             case dos::DirectoryCaching::ReadOnce:
                               return "ReadOnce";
                             case dos::DirectoryCaching::Watched:
                               break;
                           }
                           return "Watched";
                         });

}  // namespace
