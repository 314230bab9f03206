// qv-check: the set-up check of a BBS directory, and the plan of the next
// run. It reads what qv-brood would read and writes nothing.
#pragma once

namespace qvb::check {

// Runs the whole program; never returns. Status 0 without a problem, 1 with
// one, 2 for wrong words.
[[noreturn]] void runQvCheck(int argc, char** argv);

}  // namespace qvb::check
