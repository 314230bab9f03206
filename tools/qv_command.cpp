// qv-command: the command interpreter that COMSPEC names on a POSIX host.
#include "command/interpreter.h"

int main(int argc, char** argv) { qvb::command::runQvCommand(argc, argv); }
