// Finding and running programs on Windows, the way DOS finds and runs them:
// COMSPEC's value as a path, .COM and .EXE tried, PATH searched; the words
// joined by single blanks into the one command line the child parses.
#include <io.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/host_neutral.h"
#include "platform/windows/windows_internal.h"

namespace dos {
namespace {

bool isProgramFile(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(widePath(path, PathKind::AsGiven).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string findIn(const std::string& place, std::string_view name) {
  std::string dir = place;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  for (const std::string& v : programNameVariants(name)) {
    if (isProgramFile(dir + v)) return dir + v;
  }
  return {};
}

std::string findProgramOnce(std::string_view name) {
  if (name.empty()) return {};
  std::string found = findIn("", name);
  if (hasDirectoryPart(name)) return found;
  const char* path = std::getenv("PATH");
  for (std::string_view rest = path != nullptr ? path : ""; found.empty() && !rest.empty();) {
    std::size_t semi = rest.find(';');
    std::string_view dir = rest.substr(0, semi);
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    if (!dir.empty()) found = findIn(std::string(dir), name);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  }
  return found;
}

}  // namespace

// Windows starts a DOS program by its own means, or says it can't: every
// search is the host's.
std::string findProgramAmong(const std::vector<std::string>& names, ProgramSearch) {
  for (const std::string& name : names) {
    if (std::string found = findProgramOnce(name); !found.empty()) return found;
  }
  return {};
}

namespace {

// The program's name, then the tail: each word after it preceded by one
// blank, up to an empty one, which ends a DOS argument list.
std::string commandLine(const std::vector<std::string>& args) {
  std::string line =
      args[0].find_first_of(" \t") == std::string::npos ? args[0] : '"' + args[0] + '"';
  for (std::size_t i = 1; i < args.size() && !args[i].empty(); ++i) line += ' ' + args[i];
  return line;
}

// DOS's exit status word holds an exit code of one byte; a child broken off
// by Ctrl-C or Ctrl-Break, or ended by a fault, has a termination type
// instead: here, the signal that stands for it.
ChildResult resultOf(DWORD code) {
  if (code <= 255) return {ChildResult::End::Exited, static_cast<int>(code)};
  return {ChildResult::End::Signalled,
          code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT) ? SIGINT : SIGABRT};
}

HANDLE inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == INVALID_HANDLE_VALUE || h == nullptr ||
      ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS) == 0) {
    return nullptr;
  }
  return copy;
}

// Ctrl-C or Ctrl-Break while a child runs: the child, on the same console,
// gets it too. The program waits for the child and then ends as one broken
// off, its clean-up done.
volatile LONG brokenOff = 0;

BOOL WINAPI onConsoleBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::InterlockedExchange(&brokenOff, 1);
  return TRUE;
}

// Starts the program and waits. `input`, when set, becomes its standard
// input; otherwise it shares this program's standard streams.
ChildResult spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                         HANDLE input) {
  std::string line = commandLine(args);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  HANDLE streams[3] = {nullptr, nullptr, nullptr};
  if (input != nullptr) {
    streams[0] = inheritable(input);
    streams[1] = inheritable(::GetStdHandle(STD_OUTPUT_HANDLE));
    streams[2] = inheritable(::GetStdHandle(STD_ERROR_HANDLE));
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = streams[0];
    startup.hStdOutput = streams[1];
    startup.hStdError = streams[2];
  }
  flushOut();
  ::SetConsoleCtrlHandler(onConsoleBreak, TRUE);
  PROCESS_INFORMATION child{};
  BOOL started = ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &child);
  for (HANDLE h : streams) {
    if (h != nullptr) ::CloseHandle(h);
  }
  DWORD code = 0;
  bool ok = started != 0;
  if (ok) {
    ::CloseHandle(child.hThread);
    ok = ::WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
         ::GetExitCodeProcess(child.hProcess, &code) != 0;
    ::CloseHandle(child.hProcess);
  }
  ::SetConsoleCtrlHandler(onConsoleBreak, FALSE);
  if (::InterlockedExchange(&brokenOff, 0) != 0) {
    cleanUpBeforeSignalEnd();
    std::exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
  }
  return ok ? resultOf(code) : ChildResult{};
}

}  // namespace

const char* environmentValue(const char* name) { return std::getenv(name); }

std::string_view usualInterpreter() { return "cmd.exe"; }

std::string_view programFileNeeds() { return {}; }

// cmd.exe searches for its program itself: nothing to hand it.
std::string programFoundByCaller(std::string_view) { return {}; }

// Ctrl-C between two children ends the program through the console's own
// handler, as it always did here.
void removeIfSignalled(std::string_view) {}

ChildResult runProgram(const std::vector<std::string>& args, std::string_view) {
  if (args.empty() || commandTailLength(args) > kCommandTailMax) return {};
  std::string program = findProgram(args[0], false);
  if (program.empty()) return {};
  return spawnAndWait(program, args, nullptr);
}

ChildResult runProgramWithInput(const std::string& hostProgram,
                                const std::vector<std::string>& args, ChildInput& input) {
  if (input.file.isOpen() || !input.fromBytes) {
    HANDLE file =
        input.file.isOpen()
            ? reinterpret_cast<HANDLE>(::_get_osfhandle(static_cast<int>(input.file.handle)))
            : nullptr;
    ChildResult result = spawnAndWait(hostProgram, args, file);
    if (result.end == ChildResult::End::NotStarted) input.startError = ENOEXEC;
    return result;
  }
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  // Room for the whole text, written before the program starts, so a
  // program that never reads it can't make the write wait.
  if (::CreatePipe(&readEnd, &writeEnd, nullptr, static_cast<DWORD>(input.bytes.size() + 4096)) ==
      0) {
    input.startError = ENOMEM;
    return {};
  }
  DWORD put = 0;
  ::WriteFile(writeEnd, input.bytes.data(), static_cast<DWORD>(input.bytes.size()), &put, nullptr);
  ::CloseHandle(writeEnd);
  ChildResult result = spawnAndWait(hostProgram, args, readEnd);
  ::CloseHandle(readEnd);
  if (result.end == ChildResult::End::NotStarted) input.startError = ENOEXEC;
  return result;
}

void exitLikeChild(const ChildResult& result) {
  flushOut();
  if (result.end == ChildResult::End::Exited) std::exit(result.code);
  if (result.end == ChildResult::End::NotStarted) std::exit(1);
  std::exit(result.code == SIGINT ? static_cast<int>(STATUS_CONTROL_C_EXIT) : 255);
}

namespace {

// cmd.exe reads its command line in a code page of the process: CreateProcess
// turns it to Unicode by the ANSI one, a console reads by its own, names come
// from the BBS in the OEM one. Where one of them has characters of more than
// one byte (Japanese 932, UTF-8), a byte from 0x80 up may take the byte after
// it into one character: a caret before "&", or the blank that ends a word.
bool multiByteCodePage() {
  static const bool multi = [] {
    const auto isMulti = [](UINT codePage) {
      CPINFO info{};
      return codePage != 0 && ::GetCPInfo(codePage, &info) != 0 && info.MaxCharSize > 1;
    };
    return isMulti(::GetACP()) || isMulti(::GetOEMCP()) || isMulti(::GetConsoleCP());
  }();
  return multi;
}

// No escape gives these back exactly: a caret doesn't stop %NAME% from being
// expanded, nor a quote from reaching HATCH's own parsing of its words; what
// "!" means depends on the interpreter's settings; control bytes end or
// split a line; and a byte that may lead a character can swallow an escape.
bool neverPassed(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == '%' || c == '!' || c == '"') return true;
  if ((byte < 32 && c != '\t') || byte == 127) return true;
  return byte >= 0x80 && multiByteCodePage();
}

// cmd.exe's operators, which a caret (or quotes) make plain characters.
bool isOperator(char c) { return std::string_view("&|<>^()").find(c) != std::string_view::npos; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// cmd.exe gives a meaning to these; a tab splits HATCH's words and, like DEL,
// is a control character that only goes in the answer file.
bool holdsInterpreterSpecial(std::string_view text) {
  for (char c : text) {
    if (neverPassed(c) || isOperator(c) || c == '\t') return true;
  }
  return false;
}

bool escapeForInterpreter(std::string_view word, CommandContext context, std::string& escaped) {
  escaped.clear();
  bool blanks = false;
  for (char c : word) {
    if (neverPassed(c)) return false;
    // Operators are escaped only in a plain command: ECHO would write the
    // caret or quotes, and cmd.exe runs each side of a pipe in an
    // interpreter of its own, which parses the words again (Wine's does
    // not), so no escape is right for both.
    if (isOperator(c) && context != CommandContext::Plain) return false;
    // ECHO writes blanks as they are; a tab goes in the answer file.
    if (c == '\t' && context == CommandContext::Echo) return false;
    blanks = blanks || (isBlank(c) && context != CommandContext::Echo);
  }
  if (!blanks) {
    for (char c : word) {
      if (isOperator(c)) escaped += '^';
      escaped += c;
    }
    return true;
  }
  // One word for HATCH's C runtime: between quotes it keeps blanks and tabs,
  // and cmd.exe gives the operators, the caret among them, no meaning.
  // Backslashes before the closing quote are doubled, or the runtime would
  // read the last one as escaping it.
  std::size_t trailing = 0;
  while (trailing < word.size() && word[word.size() - 1 - trailing] == '\\') ++trailing;
  escaped.reserve(word.size() + trailing + 2);
  escaped.append(1, '"').append(word).append(trailing, '\\').append(1, '"');
  return true;
}

}  // namespace dos
