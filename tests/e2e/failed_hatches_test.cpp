// examples/failed-hatches.awk, the README's way to find in a log which file
// each failed HATCH run was for.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"

using namespace qvbtest;

namespace {

std::string repo() {
  std::string here = __FILE__;
  for (int up = 0; up < 3; ++up) here = here.substr(0, here.rfind('/'));
  return here;
}

RunResult failedHatches(const TempTree& tree, const std::string& log) {
  tree.write("log", log);
  return runProgram("/usr/bin/awk", {"-f", repo() + "/examples/failed-hatches.awk", "log"},
                    tree.root, {{"PATH", "/usr/bin:/bin"}});
}

TEST(FailedHatches, EachResultWithItsFileAndNight) {
  Bbs bbs;
  Area area;
  for (char c = 'A'; c <= 'H'; ++c)
    area.entries.push_back({c + std::string(".ZIP"), "File " + std::string(1, c)});
  addAreas(bbs, {area});
  bbs.env["FAKE_HATCH_CODES"] = "0,1,2,3,4,5,6,9";
  RunResult run = bbs.run();
  ASSERT_EQ(run.status, 0);
  RunResult r = failedHatches(bbs.tree, "== 2026-12-24 03:30:01 qv-nightly\n" + run.out);
  EXPECT_EQ(r.out,
            "2026-12-24 03:30:01 B.ZIP: HATCH:  Error reading a file\n"
            "2026-12-24 03:30:01 C.ZIP: HATCH:  Error Writing a file\n"
            "2026-12-24 03:30:01 D.ZIP: HATCH:  Out of Memory\n"
            "2026-12-24 03:30:01 E.ZIP: HATCH:  Invalid CFG file\n"
            "2026-12-24 03:30:01 F.ZIP: HATCH:  Invaild PATH or filespec\n"
            "2026-12-24 03:30:01 G.ZIP: HATCH:  Processing Error\n"
            "2026-12-24 03:30:01 H.ZIP: An unknown error occurred when executing HATCH.\n");
  EXPECT_EQ(r.status, 0);
}

// The demo's HATCH prints lines of its own, one of them about the file that
// fails: only qv-brood's result line counts.
TEST(FailedHatches, HatchsOwnLinesAreNoResults) {
  TempTree tree;
  std::ifstream golden(repo() + "/examples/demo-output.txt", std::ios::binary);
  std::stringstream demo;
  demo << golden.rdbuf();
  RunResult r = failedHatches(tree, demo.str());
  EXPECT_EQ(r.out, "BADDISK.ZIP: HATCH:  Error Writing a file\n");
}

}  // namespace
