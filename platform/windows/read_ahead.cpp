// Windows: a text file is read by its reader alone (the C++ library of the
// toolchain has no threads there).
#include "platform/dos.h"
#include "platform/text_mode.h"

namespace dos {

struct ReadAhead {};

void ReadAheadEnd::operator()(ReadAhead* ahead) const { delete ahead; }

void startReadAhead(TextReader&, std::int64_t) {}

void stopReadAhead(TextReader&) {}

long takeReadAheadBlock(TextReader&, std::size_t&, int& err) {
  err = 0;
  return 0;  // no reader has a thread reading for it
}

}  // namespace dos
