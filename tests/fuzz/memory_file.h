// A file in memory for the readers, whose reads the fuzzer steers: each
// read gives at most the size that the next step of a plan allows, or
// fails, so short reads, read errors and blocks ending anywhere (a
// 127-character piece, a record, a CR LF cut in two) are all reached
// without a real file.
//
// An input of the file-reading targets is one byte, then as many plan steps
// as its low four bits say, then the file's bytes. Its high four bits B
// pick the reader's block: 15 its usual one (64 KiB of text, some 64 KiB of
// records), B from 0 to 14 a small one, B + 1 times 16 bytes of text or
// B + 1 records. A small block ends often, and its last byte is the end of
// what was allocated, where the sanitizer sees a read past it; it also
// spares the fuzzer a 64 KiB buffer for every reader of every input.
// A step below 0x80 allows step + 1 bytes, one from 0x80 (step - 0x7F) KiB,
// and 0xFF fails the read and every read after it with EIO. Each step
// serves one read, in order; the reads after the last get all they ask for.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/dos.h"

namespace qvbfuzz {

struct FuzzInput {
  std::size_t block = 0;  // 15: the reader's usual block
  std::string_view plan;
  std::string_view bytes;
  // The block for a reader whose usual one is `usual`, in units of `unit`.
  std::size_t blockOr(std::size_t usual, std::size_t unit) const {
    return block == 15 ? usual : (block + 1) * unit;
  }
};

inline FuzzInput splitInput(std::string_view input) {
  if (input.empty()) return {};
  const auto first = static_cast<unsigned char>(input[0]);
  const std::size_t steps = std::min<std::size_t>(first & 15, input.size() - 1);
  return {std::size_t{first} >> 4, input.substr(1, steps), input.substr(1 + steps)};
}

struct MemoryFile {
  std::string_view bytes;
  std::string_view plan;
  std::size_t at = 0;     // bytes handed out
  std::size_t reads = 0;  // reads asked for
  bool failed = false;    // a read failed

  explicit MemoryFile(const FuzzInput& input) : bytes(input.bytes), plan(input.plan) {}
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  dos::ByteSource source() { return dos::ByteSource{&MemoryFile::read, this}; }
  // What the readers could have got: all of it, or what came before the
  // failed read.
  std::string_view readable() const { return failed ? bytes.substr(0, at) : bytes; }

  static long read(void* state, void* buffer, std::size_t size, int& err) {
    MemoryFile& f = *static_cast<MemoryFile*>(state);
    std::size_t allowed = size;
    if (f.reads < f.plan.size()) {
      const auto step = static_cast<unsigned char>(f.plan[f.reads]);
      if (step == 0xFF) f.failed = true;
      allowed = step < 0x80 ? std::size_t{step} + 1 : std::size_t{step - 0x7Fu} * 1024;
    }
    ++f.reads;
    if (f.failed) {
      err = EIO;
      return -1;
    }
    const std::size_t n = std::min(std::min(allowed, size), f.bytes.size() - f.at);
    if (n > 0) std::memcpy(buffer, f.bytes.data() + f.at, n);
    f.at += n;
    return static_cast<long>(n);
  }
};

}  // namespace qvbfuzz
