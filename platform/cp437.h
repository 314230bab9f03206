// Code page 437 bytes as UTF-8.
#pragma once

#include <string_view>

namespace dos {

// The UTF-8 form of a code page 437 byte from 128 up; bytes below 128 are
// ASCII in both and pass as they are.
std::string_view cp437HighToUtf8(unsigned char byte);

}  // namespace dos
