// The set-up check's findings: one line each, its level first, and their
// counts for the summary.
#pragma once

#include <string>
#include <string_view>

namespace qvb::check {

enum class Level { Ok, Warning, Problem };

struct Findings {
  bool quiet = false;  // ok lines are left out
  int problems = 0;
  int warnings = 0;
};

// Writes "ok      TEXT", "warning TEXT" or "problem TEXT" and counts it.
void report(Findings& findings, Level level, std::string_view text);

// A DOS path as it was written, and for a path on a drive the host path it
// stands for where that differs: 'C:\BBS\DATA\ (host /srv/bbs/c/BBS/DATA)'.
std::string shownPath(std::string_view dosPath);

// Why a path is not there, for a finding: the variable to set for an
// unmapped drive, else the system's message.
std::string whyMissing(std::string_view dosPath, int err);

}  // namespace qvb::check
