// Inputs that are no regular file: a FIFO would hold the open until a writer
// came, a device would be read without end. Each is refused at once as the
// file that can't be opened, with one message; the presence test still
// only asks whether a name is there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;
namespace fs = std::filesystem;

namespace {

// Two areas with one new file each.
struct TwoAreas : Bbs {
  TwoAreas() {
    addAreas(*this, {{"FILES1", {{"ONE.ZIP", "One"}}}, {"FILES2", {{"TWO.ZIP", "Two"}}}});
    // A regression would hang: let it fail instead.
    timeoutSeconds = 30;
  }
  // Puts a FIFO, or a link to /dev/zero, in place of `relative`.
  void makeSpecial(const std::string& relative, bool fifo) const {
    fs::remove(tree.path(relative));
    if (fifo) {
      ASSERT_EQ(::mkfifo(tree.path(relative).c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", tree.path(relative));
    }
  }
};

const std::string kStatusLine = "Retrieved STATUS.DAT information\n";

}  // namespace

TEST(SpecialFile, EveryInputTakesOnlyARegularFile) {
  const std::string twoHatched = readingLine("FILES2", 1) + hatchLines("TWO.ZIP", "FILES2");
  struct Case {
    std::string file;  // below the tree's root
    std::string err;
    std::string out;
    int status;
    std::vector<std::string> hatched;
  } cases[] = {
      {"run/STATUS.DAT", "STATUS.DAT: Not a regular file\n", titleScreen(), 1, {}},
      {"run/TIC.CFG", "TIC.CFG: Not a regular file\n", titleScreen() + kStatusLine, 1, {}},
      {"run/QV-BROOD.CFG", "QV-BROOD.CFG: Not a regular file\n", startLines(), 1, {}},
      {"c/BBS/DATA/UPLOADS.DAT",
       "UPLOADS.DAT: Not a regular file\n",
       startLines() + readingLine("FILES1", 1),
       1,
       {}},
      // A listing is passed over as one that can't be opened.
      {"c/BBS/DATA/FILES1.DIR",
       "",
       startLines() + unableLine("FILES1") + twoHatched,
       0,
       {"TWO.ZIP"}},
      // A duplicate list that is there but can't be read may name any file.
      {"c/DUPES/FILES1.DUP",
       "C:\\DUPES\\FILES1.DUP: Not a regular file\n",
       startLines() + readingLine("FILES1", 1) + twoHatched,
       0,
       {"TWO.ZIP"}},
  };
  for (const Case& c : cases) {
    for (bool fifo : {true, false}) {
      SCOPED_TRACE(c.file + (fifo ? " as a FIFO" : " as a link to /dev/zero"));
      TwoAreas bbs;
      bbs.makeSpecial(c.file, fifo);
      RunResult r = bbs.run();
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(bbs.hatchedFiles(), c.hatched);
    }
  }
}

// The presence test opens nothing: a name there counts, whatever it is.
TEST(SpecialFile, SpecialFileInAnAreaDirectoryCountsAsPresent) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
    TwoAreas bbs;
    bbs.makeSpecial("c/FILES/ONE.ZIP", fifo);
    RunResult r = bbs.run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bbs.hatchedFiles(), (std::vector<std::string>{"ONE.ZIP", "TWO.ZIP"}));
  }
}
