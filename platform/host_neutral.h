// What the hosts' DOS layers share: the DOS order of looking for a program.
// Each host implements findProgramOnce() over its own file services.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

bool hasDirectoryPart(std::string_view name);
// The name as written, then with .COM and then .EXE when it has no extension.
std::vector<std::string> programNameVariants(std::string_view name);
// Host: the program a name stands for, the DOS way (the path itself; for a
// bare name the current directory, then PATH). Empty when there is none.
std::string findProgramOnce(std::string_view name);

}  // namespace dos
