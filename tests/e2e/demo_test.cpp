// The demo in examples/ runs as its recorded output shows, byte for byte, and
// leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"

using namespace qvbtest;

namespace {

std::string directoryOf(std::string_view path) {
  return std::string(path.substr(0, path.rfind('/')));
}

}  // namespace

TEST(Demo, RunsAsRecorded) {
  const std::string repo = directoryOf(directoryOf(directoryOf(__FILE__)));
  TempTree tmp;
  RunResult r = runProgram("/bin/bash", {repo + "/examples/run-demo.sh", directoryOf(QVB_BROOD)},
                           tmp.root, {{"PATH", "/usr/bin:/bin"}, {"TMPDIR", tmp.root}});
  std::ifstream golden(repo + "/examples/demo-output.txt", std::ios::binary);
  ASSERT_TRUE(golden.is_open());
  std::stringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(r.out, expected.str());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.root));
}
