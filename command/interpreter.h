// qv-command: the small command interpreter that COMSPEC names on a POSIX
// host. It understands what the program asks of a DOS interpreter and no
// more: "/C ECHO words | PROGRAM args" and "/C PROGRAM args <FILE".
#pragma once

namespace qvb::command {

// Runs the interpreter on its command line; never returns.
[[noreturn]] void runQvCommand(int argc, char** argv);

}  // namespace qvb::command
