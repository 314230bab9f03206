// The title and syntax screens, and the progress lines of the walk.
#pragma once

#include <string>
#include <string_view>

namespace qvb::driver {

void showTitle();
void showSyntax();

// The line that announces a file about to be hatched.
std::string nowProcessingLine(std::string_view fileName);

}  // namespace qvb::driver
