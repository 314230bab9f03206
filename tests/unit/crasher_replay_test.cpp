// Every seed of the fuzz corpora and every input the fuzzers once found a
// fault with, fed to the same checks as the fuzz targets, so the normal
// suite (and its sanitizer build) keeps them passing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_checks.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFuzzDir = fs::path(__FILE__).parent_path().parent_path() / "fuzz";

std::string slurp(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs `check` on each file of corpus/<target>/ and crashers/<target>/.
int replay(const char* target, void (*check)(std::string_view)) {
  int inputs = 0;
  for (const char* folder : {"corpus", "crashers"}) {
    const fs::path dir = kFuzzDir / folder / target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      SCOPED_TRACE(e.path().string());
      check(slurp(e.path()));
      ++inputs;
    }
  }
  return inputs;
}

}  // namespace

TEST(FuzzReplay, EveryCorpusAndCrasherInputPassesItsCheck) {
  struct Target {
    const char* name;
    void (*check)(std::string_view);
  } targets[] = {
      {"text_fields", qvbfuzz::checkTextFields},   {"status_record", qvbfuzz::checkStatusRecord},
      {"area_listing", qvbfuzz::checkAreaListing}, {"uploads", qvbfuzz::checkUploads},
      {"text_reader", qvbfuzz::checkTextReader},   {"dup_list", qvbfuzz::checkDupList},
      {"dos_path", qvbfuzz::checkDosPath},
  };
  // The checks map drive C to their scratch tree; the tests after them
  // find the environment as it was.
  const char* drive = std::getenv("QVB_DRIVE_C");
  const std::string savedDrive = drive != nullptr ? drive : "";
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    // A target without seeds would replay nothing and prove nothing.
    EXPECT_GT(replay(t.name, t.check), 0);
  }
  if (drive != nullptr) {
    ::setenv("QVB_DRIVE_C", savedDrive.c_str(), 1);
  } else {
    ::unsetenv("QVB_DRIVE_C");
  }
}
