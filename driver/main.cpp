/*
 * Hands the command line to runQvBrood, which ends the process itself.
 */
#include "driver/entry.h"

int main(int argc, char** argv) { qvb::driver::runQvBrood(argc, argv); }
