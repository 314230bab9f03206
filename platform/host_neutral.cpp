// The parts of the DOS layer that are the same on every host: error
// reports, whole reads, how a program is looked for, the program's exit.
#include "platform/host_neutral.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "platform/dos.h"

namespace dos {
namespace {

bool hasExtension(std::string_view name) {
  std::size_t cut = name.find_last_of("\\/:");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  return last.find('.') != std::string_view::npos;
}

}  // namespace

std::string errorText(int err) {
  // The formed-path limit is the program's own, with one message on every
  // host (the Windows runtime's own text is "Filename too long").
  if (err == ENAMETOOLONG) return "File name too long";
  if (err == kNotRegularFile) return "Not a regular file";
  // A runtime answers "Unknown error N" for a code it has no text for.
  const char* text = std::strerror(err);
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return "Unknown error";
  return text;
}

void reportSystemError(std::string_view name, int err) {
  std::string line(name);
  line += ": ";
  line += errorText(err);
  line += '\n';
  writeErr(line);
}

long readBinary(BinaryFile& file, const ByteSource& source, void* buffer, std::size_t size,
                int& err) {
  if (source.read != nullptr) return source.read(source.state, buffer, size, err);
  return readBinary(file, buffer, size, err);
}

long readFull(BinaryFile& file, const ByteSource& source, void* buffer, std::size_t size,
              int& err) {
  auto* out = static_cast<char*>(buffer);
  std::size_t total = 0;
  err = 0;
  while (total < size) {
    long got = readBinary(file, source, out + total, size - total, err);
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<long>(total);
}

long readFull(BinaryFile& file, void* buffer, std::size_t size, int& err) {
  return readFull(file, ByteSource{}, buffer, size, err);
}

namespace {

constexpr std::int64_t kPage = 4096;

long readRange(void* state, void* buffer, std::size_t size, int& err) {
  FileRange& range = *static_cast<FileRange*>(state);
  if (range.at >= range.end) return 0;
  std::int64_t want = std::min(static_cast<std::int64_t>(size), range.end - range.at);
  // The kernel copies a page of the file slowly to the same offset within
  // a page of memory: the reader reads to a buffer half a page off the
  // file's page boundaries, and so reads that start on them.
  if (want > kPage) want -= (range.at + want) % kPage;
  const long got = readBinaryAt(range.file, buffer, static_cast<std::size_t>(want), range.at, err);
  if (got > 0) range.at += got;
  return got;
}

}  // namespace

ByteSource rangeSource(FileRange& range) { return ByteSource{&readRange, &range}; }

FileSnapshot snapshotAfterRead(const FileIdentity& justRead, std::int64_t bytesRead) {
  FileSnapshot snapshot;
  snapshot.identity = justRead;
  snapshot.settled = identityIsSettled(justRead) &&
                     (bytesRead < 0 || !justRead.valid || justRead.size == bytesRead);
  return snapshot;
}

bool unchangedSince(const FileSnapshot& snapshot, const FileIdentity& now) {
  return snapshot.settled && snapshot.identity == now;
}

bool hasDirectoryPart(std::string_view name) {
  return name.find_first_of("\\/:") != std::string_view::npos;
}

std::vector<std::string> programNameVariants(std::string_view name) {
  std::vector<std::string> out{std::string(name)};
  if (!hasExtension(name)) {
    out.push_back(std::string(name) + ".COM");
    out.push_back(std::string(name) + ".EXE");
  }
  return out;
}

std::string findProgram(std::string_view name, bool alsoWithoutExtension, ProgramSearch search) {
  std::vector<std::string> names{std::string(name)};
  if (alsoWithoutExtension &&
      (qvb::endsWithIgnoringCase(name, ".EXE") || qvb::endsWithIgnoringCase(name, ".COM"))) {
    names.emplace_back(name.substr(0, name.size() - 4));
  }
  return findProgramAmong(names, search);
}

std::size_t commandTailLength(const std::vector<std::string>& args) {
  std::size_t length = 0;
  for (std::size_t i = 1; i < args.size() && !args[i].empty(); ++i) length += 1 + args[i].size();
  return length;
}

namespace {

// Kept here rather than with atexit alone, so that a program ending by a
// signal can run them too.
constexpr std::size_t kMostExitHandlers = 8;
void (*exitHandlers[kMostExitHandlers])() = {};
std::size_t exitHandlerCount = 0;

void (*platformExitHandler)() = nullptr;

void runExitHandlers() {
  while (exitHandlerCount > 0) exitHandlers[--exitHandlerCount]();
  if (void (*last)() = platformExitHandler) {
    platformExitHandler = nullptr;
    last();
  }
}

void registerExitHandlers() {
  static const bool registered = std::atexit(runExitHandlers) == 0;
  (void)registered;
}

}  // namespace

void atProgramExit(void (*handler)()) {
  if (exitHandlerCount == kMostExitHandlers) std::abort();
  registerExitHandlers();
  exitHandlers[exitHandlerCount++] = handler;
}

void atPlatformExit(void (*handler)()) {
  if (platformExitHandler != nullptr && platformExitHandler != handler) std::abort();
  registerExitHandlers();
  platformExitHandler = handler;
}

void cleanUpBeforeSignalEnd() {
  runExitHandlers();
  flushOut();
}

void exitProgram(int status) {
  flushOut();
  // A log that lost lines is no run to report as a success.
  if (int err = standardOutputError(); err != 0) {
    reportSystemError("Standard output", err);
    if (status == 0) status = 1;
  }
  std::exit(status);
}

}  // namespace dos
