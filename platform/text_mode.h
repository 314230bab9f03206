// DOS text mode as a parser over bytes already read, apart from the reading
// (dos.h's TextReader reads blocks and hands them here): carriage returns
// are dropped, Ctrl-Z ends the file, a piece holds at most 127 characters up
// to and including its line feed, and its text ends at its first NUL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// One piece being taken from the blocks of a text file.
struct TextPiece {
  std::size_t count = 0;                // characters in it so far
  std::size_t nul = std::string::npos;  // where its first NUL stands
  bool any = false;                     // it holds a character
  bool done = false;                    // its line feed or its 127th character is in
  bool endOfFile = false;               // a Ctrl-Z ended the file
};

// Appends to `line` the characters of `bytes` that belong to the piece and
// returns how many bytes it used: all of them, unless the piece got done or
// a Ctrl-Z came first (the Ctrl-Z is counted as used).
std::size_t takeTextPiece(std::string_view bytes, TextPiece& piece, std::string& line);

// Cuts the piece's text at its first NUL; false when it holds nothing (the
// file's end).
bool finishTextPiece(const TextPiece& piece, std::string& line);

// A text reader's buffer for blocks of `blockSize` bytes, and where in it a
// block is read to.
std::size_t textBufferSize(std::size_t blockSize);
std::size_t textBlockStart(const std::vector<char>& buffer);

}  // namespace dos
