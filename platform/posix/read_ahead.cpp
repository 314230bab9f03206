// A long text file read ahead of its reader on a second thread: copying a
// block out of the system's cache takes about as long as the reader spends
// on it, and the two then overlap. The thread reads the same blocks the
// reader would (same size, same order, the same read calls) into spare
// buffers; the reader takes them in order and hands its old buffer back.
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/text_mode.h"

namespace dos {

struct ReadAhead {
  // 1 MiB of 64 KiB blocks in flight; the thread is woken for half of them
  // at a time, not for each.
  static constexpr std::size_t kBuffers = 16;

  struct Block {
    std::vector<char> bytes;
    std::size_t start = 0;
    long got = 0;
    int err = 0;
  };

  BinaryFile file;  // the reader's: not closed here
  std::size_t blockSize = kTextBlockSize;
  std::mutex lock;
  std::condition_variable blockFilled;
  std::condition_variable buffersSpare;
  std::deque<Block> filled;
  // Taken in the order given back: the buffer the reader had longest ago
  // is the one least in its core's cache, which a write from this thread's
  // core would first have to take from there.
  std::deque<std::vector<char>> spare;
  bool readerWaits = false;
  bool aheadWaits = false;
  bool stopping = false;
  std::thread thread;

  // The thread: every allocation was made before it started, so it throws
  // nothing.
  void run() {
    for (;;) {
      std::vector<char> bytes;
      {
        std::unique_lock<std::mutex> hold(lock);
        if (spare.empty() && !stopping) {
          aheadWaits = true;
          buffersSpare.wait(hold, [&] { return stopping || spare.size() >= kBuffers / 2; });
          aheadWaits = false;
        }
        if (stopping) return;
        bytes = std::move(spare.front());
        spare.pop_front();
      }
      Block block;
      block.start = textBlockStart(bytes);
      block.got = readBinary(file, bytes.data() + block.start, blockSize, block.err);
      block.bytes = std::move(bytes);
      const bool last = block.got <= 0;  // the file's end, or its read error
      bool wake = false;
      {
        std::lock_guard<std::mutex> hold(lock);
        filled.push_back(std::move(block));
        wake = readerWaits;
      }
      if (wake) blockFilled.notify_one();
      if (last) return;
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    buffersSpare.notify_one();
    thread.join();
  }
};

void ReadAheadEnd::operator()(ReadAhead* ahead) const {
  ahead->stop();
  delete ahead;
}

void startReadAhead(TextReader& r, std::int64_t from) {
  if (r.ahead || r.source.read != nullptr || !r.file.isOpen() || r.atEnd || r.error != 0) return;
  const FileIdentity id = identityOfOpen(r.file);
  if (!id.valid || id.size - r.filePos < from) return;
  // The file's offset stands just past the reader's buffer: the thread
  // reads on from there.
  auto ahead = std::make_unique<ReadAhead>();
  ahead->file = r.file;
  ahead->blockSize = r.blockSize;
  ahead->spare.resize(ReadAhead::kBuffers);
  for (std::vector<char>& bytes : ahead->spare) bytes.resize(textBufferSize(r.blockSize));
  try {
    ahead->thread = std::thread([state = ahead.get()] { state->run(); });
  } catch (const std::system_error&) {
    return;  // no thread to be had: the reader reads by itself
  }
  r.ahead.reset(ahead.release());
}

void stopReadAhead(TextReader& r) {
  if (!r.ahead) return;
  r.ahead.reset();
  // What the thread read past the reader's buffer is dropped: the reader
  // reads it again.
  if (!seekBinary(r.file, r.filePos)) {
    r.error = errno;
    r.atEnd = true;
  }
}

long takeReadAheadBlock(TextReader& r, std::size_t& start, int& err) {
  ReadAhead& ahead = *r.ahead;
  ReadAhead::Block block;
  bool wake = false;
  {
    std::unique_lock<std::mutex> hold(ahead.lock);
    if (ahead.filled.empty()) {
      ahead.readerWaits = true;
      ahead.blockFilled.wait(hold, [&] { return !ahead.filled.empty(); });
      ahead.readerWaits = false;
    }
    block = std::move(ahead.filled.front());
    ahead.filled.pop_front();
    // The reader's buffer becomes a spare one (the first one it had may be
    // of no use yet).
    if (r.buffer.size() == textBufferSize(ahead.blockSize)) {
      ahead.spare.push_back(std::move(r.buffer));
      wake = ahead.aheadWaits && ahead.spare.size() >= ReadAhead::kBuffers / 2;
    }
  }
  if (wake) ahead.buffersSpare.notify_one();
  r.buffer = std::move(block.bytes);
  start = block.start;
  err = block.err;
  return block.got;
}

}  // namespace dos
