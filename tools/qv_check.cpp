// qv-check: the set-up check and the plan of the next run.
#include "check/qv_check.h"

int main(int argc, char** argv) { qvb::check::runQvCheck(argc, argv); }
