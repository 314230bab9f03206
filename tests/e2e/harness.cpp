/*
 * Builds a throwaway directory tree with binary BBS records, runs the built programs against it,
 * and turns their output and the HATCH logs into values a test can compare. A Bbs owns the tree
 * and the environment map, and each run reads both, so files and variables must be set before run
 * is called. Bbs::run ties the parts together: it asks qv-check for a plan, snapshots the tree,
 * runs qv-brood, snapshots again, then compares plan, printed walk and logged HATCH calls. Process
 * helpers below it fork, wait with a deadline, and encode how the child ended in one integer.
 */
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

// Builds that have no DOS test HATCH (no nasm, the Windows tables) name none.
#ifndef QVB_DOS_HATCH
#define QVB_DOS_HATCH ""
#endif

namespace qvbtest {

// mkdtemp replaces the X characters in place, so it needs a writable buffer; `root` is taken only
// after it has succeeded.
TempTree::TempTree() {
  std::string pattern = (fs::temp_directory_path() / "qvb-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root = pattern;
}

TempTree::~TempTree() {
  // The error_code overload keeps a failed removal from throwing out of a destructor, which would
  // end the whole test process.
  std::error_code ec;
  fs::remove_all(root, ec);
}

std::string TempTree::path(std::string_view relative) const {
  return root + "/" + std::string(relative);
}

void TempTree::write(std::string_view relative, std::string_view bytes) const {
  fs::path p = path(relative);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty string; a test that must tell absent from empty
// asks exists() as well.
std::string TempTree::read(std::string_view relative) const {
  std::ifstream f(path(relative), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempTree::exists(std::string_view relative) const {
  // lstat looks at the link itself, so a symbolic link counts as existing even when its target
  // doesn't.
  struct stat st {};
  return ::lstat(path(relative).c_str(), &st) == 0;
}

void TempTree::makeDir(std::string_view relative) const { fs::create_directories(path(relative)); }

std::map<std::string, std::string> TempTree::snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Only regular files are compared: a directory that a run creates or removes doesn't show by
    // itself.
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), root).string();
    // Both are expected to change: the log grows with HATCH runs, and bin/ holds the DOS HATCH's
    // log, the answer table and the shim's link.
    if (rel == "hatch.log" || rel.rfind("bin/", 0) == 0) continue;
    files[rel] = read(rel);
  }
  return files;
}

// The length byte is stored as given and need not match the text. bbsTextRaw(200, "AB", 4) gives
// five bytes: 200, 'A', 'B', 0, 0. Bytes beyond `room` are dropped, and the field is 1 + room
// bytes long whatever comes in, so the offsets after it in a record hold.
std::string bbsTextRaw(unsigned char length, std::string_view bytes, std::size_t room) {
  std::string field(1 + room, '\0');
  field[0] = static_cast<char>(length);
  field.replace(1, std::min(bytes.size(), room), bytes.substr(0, room));
  return field;
}

// The length byte counts the whole text, even when only `room` characters of it are stored: 15
// characters in a room of 12 give length 15 and 12 bytes. It is one byte, so the count wraps at
// 256.
std::string bbsText(std::string_view text, std::size_t room) {
  return bbsTextRaw(static_cast<unsigned char>(text.size()), text, room);
}

namespace {

// Overwrites as many bytes as it inserts, which keeps the record's size as long as offset plus
// length stays inside it; a field running past the end would lengthen the record.
void put(std::string& record, std::size_t offset, std::string_view bytes) {
  record.replace(offset, bytes.size(), bytes);
}

// Low byte first, whatever the host's byte order: 300 (0x012C) is stored as 2C 01.
void put16(std::string& record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

}  // namespace

std::string statusDat(std::string_view dataPath) {
  std::string record(5666, '\0');
  put(record, 0, bbsText(dataPath, 79));
  return record;
}

// The header is as long as one directory record, 146 bytes, so entry n, counted from 1, starts at
// 146 * n. The count takes the two bytes at 79 and 80.
std::string dirHeader(int count) {
  std::string record(146, '\0');
  put16(record, 79, static_cast<std::uint16_t>(count));
  return record;
}

std::string dirRecordRaw(std::string_view nameField, std::string_view descriptionField,
                         std::uint16_t flags) {
  std::string record(146, '\0');
  // Thirteen bytes are a length byte and 12 characters, so the description's length byte lands at
  // 13.
  put(record, 0, nameField.substr(0, 13));
  put(record, 13, descriptionField.substr(0, 146 - 13));
  // Written last, so the flags win over a raw description long enough to reach bytes 135 and 136.
  put16(record, 135, flags);
  return record;
}

std::string dirEntry(std::string_view paddedName, std::string_view description,
                     std::uint16_t flags) {
  return dirRecordRaw(bbsText(paddedName, 12), bbsText(description, 60), flags);
}

std::string uploadsRecord(std::string_view listingName, std::string_view filesDirA,
                          std::string_view filesDirB) {
  // The fields adjoin: 41 + 1 + 12 = 54, where the first directory starts, and 54 + 1 + 40 = 95,
  // where the second does.
  std::string record(237, '\0');
  put(record, 41, bbsText(listingName, 12));
  put(record, 54, bbsText(filesDirA, 40));
  put(record, 95, bbsText(filesDirB, 40));
  return record;
}

ExecWords::ExecWords(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  for (const auto& [k, v] : env) envWords.push_back(k + "=" + v);
  // Pointers are taken only once `words` is complete: a later push_back could reallocate the
  // vector and move the strings, leaving argv pointing at freed memory. The same goes for envWords
  // and envp.
  for (auto& w : words) argv.push_back(w.data());
  // execve finds the end of each vector by its null pointer.
  argv.push_back(nullptr);
  for (auto& w : envWords) envp.push_back(w.data());
  envp.push_back(nullptr);
}

namespace {

// Waits for `pid`: its exit code, or 256 + signal. One that has not ended
// within `timeoutSeconds` is killed (by `killed`: the process, or -group)
// and fails the test.
int waitWithin(pid_t pid, pid_t killed, const std::string& program, int timeoutSeconds) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // The wait between polls doubles from 200 microseconds up to 10 milliseconds, so short programs
  // are noticed quickly and long ones cost little processor time.
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    // Any other error, such as a pid that is no child of this process, gives -1, which no exit
    // code or signal value can equal.
    if (got < 0) return -1;
    if (got == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(killed, SIGKILL);
      ::waitpid(pid, &status, 0);
      // ADD_FAILURE records the failure and goes on, so the caller still gets a status, 256 + 9 =
      // 265 for a process ended by SIGKILL, and can collect the output written so far.
      ADD_FAILURE() << program << " did not end within " << timeoutSeconds << " s";
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
  // Exit codes reach at most 255, so adding 256 keeps signal deaths apart from them.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
}

}  // namespace

// The three streams are temporary files, not pipes: the child can write any amount without
// blocking on a reader, and the parent need only wait. `program` must be a path, since execve
// doesn't search PATH, and a relative one is resolved after the change to `cwd`.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::map<std::string, std::string>& env,
                     std::string_view input, int timeoutSeconds) {
  char outName[] = "/tmp/qvb-out-XXXXXX";
  char errName[] = "/tmp/qvb-err-XXXXXX";
  char inName[] = "/tmp/qvb-in-XXXXXX";
  int outFd = ::mkstemp(outName);
  int errFd = ::mkstemp(errName);
  int inFd = ::mkstemp(inName);
  // The input is written in full and the file rewound before the fork, because the child's
  // descriptor 0 shares this file offset and would otherwise start at the end.
  if (::write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("write failed");
  }
  ::lseek(inFd, 0, SEEK_SET);

  // Built before the fork, so the child allocates nothing between fork and execve.
  ExecWords exec(program, args, env);

  // fork, so that the child can change to the run directory first.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // 126 means the directory couldn't be entered, 127 that execve failed. _exit skips the exit
    // handlers and stream buffers copied from the test process, which would otherwise run or be
    // flushed twice.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  RunResult r;
  r.status = waitWithin(pid, pid, program, timeoutSeconds);
  // Opens the file anew by name, because the offset of outFd and errFd is shared with the child
  // and stands where its output ended.
  auto slurp = [](const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  r.out = slurp(outName);
  r.err = slurp(errName);
  ::close(outFd);
  ::close(errFd);
  ::close(inFd);
  ::unlink(outName);
  ::unlink(errName);
  ::unlink(inName);
  return r;
}

// The group made by setpgid has the child's pid as its id, which is what waitForProgram signals.
// The parent keeps its own copies of `streams`: a reader of a pipe sees its end only after the
// caller has closed its write end too.
int startProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, const std::map<std::string, std::string>& env,
                 const int (&streams)[3]) {
  ExecWords exec(program, args, env);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    // Descriptors are replaced in the order 0, 1, 2, so a source of 0 or 1 named for a later
    // descriptor yields whatever an earlier round put there.
    for (int fd = 0; fd < 3; ++fd) {
      if (streams[fd] < 0) {
        ::close(fd);
      } else if (streams[fd] != fd) {
        ::dup2(streams[fd], fd);
      }
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  return pid;
}

// The negative pid signals the whole group, so helpers the program started die with it. This needs
// the process to lead its group: startProgram sees to that with setpgid, startOnTerminal with
// setsid.
int waitForProgram(int pid, int timeoutSeconds) {
  return waitWithin(pid, -pid, "a started program", timeoutSeconds);
}

TerminalRun startOnTerminal(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const std::map<std::string, std::string>& env,
                            bool keyboardSignals) {
  TerminalRun run;
  // O_NOCTTY keeps the terminal from becoming the test process's own, and O_CLOEXEC closes the
  // master in the child at execve, so only the test holds that side.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    // Both members are still -1 here, which is how a caller tells that nothing was started.
    return run;
  }
  // ptsname returns a static buffer, so the name is copied at once.
  const std::string slaveName = ::ptsname(master);
  ExecWords exec(program, args, env);
  pid_t pid = ::fork();
  if (pid == 0) {
    // A session of its own: the terminal becomes its controlling terminal,
    // its process group the terminal's foreground group.
    ::setsid();
    // Must come after setsid and without O_NOCTTY: a session leader with no terminal gets the
    // first one it opens as its controlling terminal.
    int slave = ::open(slaveName.c_str(), O_RDWR);
    if (slave < 0) ::_exit(125);
    struct termios mode {};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    // cfmakeraw clears ISIG; setting it again turns a Ctrl-C byte written to the master back into
    // SIGINT for the foreground group.
    if (keyboardSignals) mode.c_lflag |= ISIG;
    ::tcsetattr(slave, TCSANOW, &mode);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    // If open itself returned 0, 1 or 2, that descriptor is now a standard stream and must stay
    // open.
    if (slave > 2) ::close(slave);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  run.pid = pid;
  // The caller owns the master descriptor and has to close it, and has to wait for the pid.
  run.master = master;
  return run;
}

std::string readOutput(int fd, int quietMs, bool* closed) {
  std::string out;
  char buf[4096];
  if (closed != nullptr) *closed = false;
  for (;;) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    // The limit is on silence, not on total time: each arriving chunk starts a new wait of
    // `quietMs`, so a program that writes every 100 ms holds a reader with a 200 ms limit until it
    // stops or closes.
    int ready = ::poll(&p, 1, quietMs);
    if (ready < 0 && errno == EINTR) continue;
    // Zero is the quiet period running out; `closed` stays false, as more may still come.
    if (ready <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // End of a pipe, or EIO once every writer on a terminal has closed it.
      if (closed != nullptr) *closed = true;
      break;
    }
  }
  return out;
}

// Only where the shim is built (not for the Wine tables, which share this
// file).
#ifdef QVB_FAULT_SHIM
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The query sits in an #if
// of its own because a preprocessor without __has_feature couldn't parse it, even behind a
// defined() test on the same line.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Can be called again for the same tree: the link is made once, since create_symlink throws when
// the name is taken. Setting LD_PRELOAD also makes planMustHold false, so Bbs::run no longer
// compares plan and walk.
void preloadFaultShim(const TempTree& tree, std::map<std::string, std::string>& env) {
  // LD_PRELOAD splits at blanks, and the build may lie in a folder whose
  // name holds one: the shim goes by a link in the tree.
  if (!tree.exists("bin/fault-shim.so")) {
    fs::create_symlink(QVB_FAULT_SHIM, tree.path("bin/fault-shim.so"));
  }
  env["LD_PRELOAD"] = tree.path("bin/fault-shim.so");
  // The sanitizer runtime wants to be first; the shim brings none of its own.
  if (kAddressSanitizer) env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
}
#endif

bool waitForText(const std::string& path, std::string_view text, int seconds) {
  // A hundred rounds of 10 ms for each second; the time spent reading comes on top. Each round
  // opens the file anew, so one that doesn't exist yet is simply tried again. With `seconds` at 0
  // the file isn't looked at and the result is false.
  for (int i = 0; i < seconds * 100; ++i) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    if (s.str().find(text) != std::string::npos) return true;
    ::usleep(10000);
  }
  return false;
}

// A record runs from a CALL line to an END line, with ARG, ANSWER and STDIN lines between. Records
// come back in log order, which hatchedFiles and addDescriptions rely on. A log that doesn't exist
// gives an empty list.
std::vector<HatchCall> readHatchLog(const std::string& logPath) {
  std::vector<HatchCall> calls;
  std::ifstream f(logPath, std::ios::binary);
  std::string line;
  while (std::getline(f, line)) {
    if (line != "CALL") continue;
    HatchCall call;
    while (std::getline(f, line) && line != "END") {
      if (line.rfind("ARG ", 0) == 0) {
        call.args.push_back(line.substr(4));
      } else if (line.rfind("ANSWER ", 0) == 0) {
        call.answerFileExisted = line.substr(7) == "1";
      } else if (line.rfind("STDIN ", 0) == 0) {
        // The input follows as exactly n raw bytes, since it may hold line ends or even a line
        // reading END. For "STDIN 5" the bytes "END" CR LF are taken as input, and the getline
        // after them eats the newline that closes the block.
        std::size_t n = std::stoul(line.substr(6));
        call.input.resize(n);
        f.read(call.input.data(), static_cast<std::streamsize>(n));
        std::getline(f, line);
      }
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// Each record is 'A', a '0' or '1' flag, 'T', a length byte and the tail, then 'I', a two-byte
// length with the low byte first, and the input. With the tail " /A" and the input "hi" that is 4
// + 3 + 3 + 2 = 12 bytes, so the next record starts at p + 12. A wrong marker throws, because
// every later position would be off.
std::vector<HatchCall> readDosHatchLog(const std::string& logPath) {
  std::ifstream f(logPath, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<HatchCall> calls;
  for (std::size_t p = 0; p + 4 <= log.size();) {
    if (log[p] != 'A' || log[p + 2] != 'T') throw std::runtime_error("DOS HATCH log garbled");
    HatchCall call;
    call.answerFileExisted = log[p + 1] == '1';
    // Through unsigned char, as a plain char may be signed: a length of 200 would turn into -56
    // and then into a huge size.
    const std::size_t tailLength = static_cast<unsigned char>(log[p + 3]);
    const std::string tail = log.substr(p + 4, tailLength);
    call.tail = tail;
    p += 4 + tailLength;
    // substr cuts a tail short at the end of the log, while p moves on by the full length; this
    // check then catches the truncated record before log[p] is read.
    if (p + 3 > log.size() || log[p] != 'I') throw std::runtime_error("DOS HATCH log garbled");
    const std::size_t inputLength =
        static_cast<unsigned char>(log[p + 1]) + 256 * static_cast<unsigned char>(log[p + 2]);
    call.input = log.substr(p + 3, inputLength);
    p += 3 + inputLength;
    // DOS puts one blank before each word.
    if (!tail.empty() && tail[0] == ' ') {
      for (std::size_t start = 1;;) {
        const std::size_t blank = tail.find(' ', start);
        // At the last word `blank` is npos, and the huge count makes substr take the rest. " /A
        // /B" gives "/A" and "/B"; two blanks in a row give an empty word between them.
        call.args.push_back(tail.substr(start, blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
      }
    } else if (!tail.empty()) {
      // A tail of another shape becomes one odd word, so a comparison of the words fails and shows
      // the reason in its message.
      call.args.push_back("(no blank before the tail)" + tail);
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// Searches the PATH of the test process, not the one a Bbs hands to its programs. The first
// directory with an executable dosbox wins, and empty elements are skipped.
std::string dosboxDirectory() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((dir + "/dosbox").c_str(), X_OK) == 0) return dir;
  }
  return {};
}

std::string dosHatchMissing() {
  if (std::string_view(QVB_DOS_HATCH).empty()) return "the DOS test HATCH was not built (no nasm)";
  if (dosboxDirectory().empty()) return "dosbox is not installed";
  return {};
}

// Each record is the name, a NUL and one byte of code, with nothing between records: ONE.ZIP with
// code 3 takes 7 + 1 + 1 = 9 bytes. The code is cut to its low 8 bits.
std::string hatchTable(const std::map<std::string, int>& codes) {
  std::string table;
  for (const auto& [file, code] : codes) {
    table += file;
    table += '\0';
    table += static_cast<char>(code);
  }
  return table;
}

Bbs::Bbs(HatchChoice hatch) {
  tree.makeDir("run");
  tree.makeDir("c/DUPES");
  tree.write("run/STATUS.DAT", statusDat("C:\\BBS\\DATA\\"));
  tree.write("run/TIC.CFG", "; Tick configuration\r\nSTOPDUP C:\\DUPES\\\r\n");
  tree.write("run/QV-BROOD.CFG", "");
  tree.write("c/BBS/DATA/UPLOADS.DAT", "");
  // copy_file and create_symlink make no directories, so bin/ has to exist first.
  fs::create_directories(tree.path("bin"));
  fs::copy_file(QVB_FAKE_HATCH, tree.path("bin/HATCH.EXE"));
  // The tree's bin/ comes first, so its HATCH.EXE is found before any other on the path.
  env["PATH"] = tree.path("bin") + ":/usr/bin:/bin";
  // COMSPEC is a short DOS path naming qv-command, so the measured command
  // line, and with it the form HATCH is run by, doesn't depend on where the
  // build lies.
  fs::create_symlink(QVB_COMMAND, tree.path("bin/COMMAND.COM"));
  env["QVB_DRIVE_D"] = tree.path("bin");
  env["COMSPEC"] = std::string(kComspec);
  env["QVB_DRIVE_C"] = tree.path("c");
  env["FAKE_HATCH_LOG"] = tree.path("hatch.log");
  // Looked at only for HatchChoice::Either; a Fake tree keeps the POSIX fake whatever the variable
  // says.
  const char* wanted = std::getenv("QVB_TEST_HATCH");
  if (hatch == HatchChoice::Either && wanted != nullptr && std::string_view(wanted) == "dos") {
    if (std::string missing = dosHatchMissing(); !missing.empty()) {
      // Asking for the DOS HATCH where it can't run is an error: quietly using the fake would let
      // the tests pass without having tested it.
      throw std::runtime_error("QVB_TEST_HATCH=dos, but " + missing);
    }
    // A DOS tree copied to the host has no execute bits.
    dosHatch = true;
    // copy_file throws when its target exists, so the fake goes first.
    fs::remove(tree.path("bin/HATCH.EXE"));
    fs::copy_file(QVB_DOS_HATCH, tree.path("bin/HATCH.EXE"));
    fs::permissions(tree.path("bin/HATCH.EXE"), fs::perms::owner_read | fs::perms::owner_write);
    env["PATH"] = tree.path("bin") + ":" + dosboxDirectory() + ":/usr/bin:/bin";
    // The run directory is E:\RUN; qv-command's own files, in tmp/, must be
    // gone after each run, as the snapshot shows.
    env["QVB_DRIVE_E"] = tree.root;
    tree.makeDir("tmp");
    env["TMPDIR"] = tree.path("tmp");
  }
}

void Bbs::areaList(std::string_view text) const { tree.write("run/QV-BROOD.CFG", text); }
void Bbs::listing(std::string_view baseName, std::string_view bytes) const {
  tree.write("c/BBS/DATA/" + std::string(baseName) + ".DIR", bytes);
}
void Bbs::dupList(std::string_view baseName, std::string_view text) const {
  tree.write("c/DUPES/" + std::string(baseName) + ".DUP", text);
}
void Bbs::uploads(std::string_view bytes) const { tree.write("c/BBS/DATA/UPLOADS.DAT", bytes); }

namespace {

// One '?' for each control character, with the length unchanged. The cast matters: where char is
// signed, bytes from 128 up would be negative and count as below 32, but they are to stay as they
// are.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return out;
}

// What the walk's lines say it did with each file that passed its tests.
std::vector<PlannedRun> handedByTheWalk(const std::string& out) {
  const std::string found = ":  Found in download/upload directory of ";
  std::vector<PlannedRun> runs;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    if (std::size_t at = line.find(found); at != std::string::npos) {
      runs.push_back({line.substr(at + found.size()), printable(line.substr(0, at)), "short", ""});
    } else if (runs.empty()) {
      // Messages before the first found file belong to no run.
      continue;
    } else if (line.ends_with(":  (Using alternative execution procedure)")) {
      runs.back().form = "long";
    } else if (line.ends_with(":  Command line too long for HATCH") ||
               line.ends_with(":  Command line holds characters that can't be passed to HATCH")) {
      runs.back().form = "not-run";
    }
  }
  return runs;
}

// Each HATCH run's description, as HATCH got it, where every file the walk
// handed on reached HATCH.
void addDescriptions(std::vector<PlannedRun>& runs, const std::vector<HatchCall>& calls) {
  // The i-th call belongs to the i-th run that wasn't "not-run". With unequal counts the pairing
  // would be a guess, so every description stays empty, and Bbs::run then leaves descriptions out
  // of its comparison.
  std::vector<PlannedRun*> ran;
  for (PlannedRun& run : runs) {
    if (run.form != "not-run") ran.push_back(&run);
  }
  if (ran.size() != calls.size()) return;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const HatchCall& call = calls[i];
    // The DOS HATCH's words are split at blanks: its description follows /ON.
    if (const std::size_t on = call.tail.find(" /ON /D");
        ran[i]->form == "short" && on != std::string::npos) {
      // " /ON /D" is 7 characters long, so the description starts at on + 7 and keeps its blanks,
      // which the split words have lost.
      ran[i]->description = printable(call.tail.substr(on + 7));
    } else if (ran[i]->form == "short" && !call.args.empty()) {
      // The last word carries the description after a two-character switch.
      ran[i]->description = printable(call.args.back().substr(2));
    } else if (std::size_t cut = call.input.find("\r\n"); cut != std::string::npos) {
      // In the long form the description is what follows the first CR LF of HATCH's standard
      // input.
      ran[i]->description = printable(call.input.substr(cut + 2));
    }
  }
}

// A HATCH that changes no file, in a run no fault is injected into: the
// plan made before must be what the walk did.
bool planMustHold(const Bbs& bbs) {
  if (!bbs.mayChange.empty() || bbs.env.count("LD_PRELOAD") != 0) return false;
  // An action is matched by substring, so one changing step anywhere in the variable is enough to
  // drop the comparison.
  const auto action = bbs.env.find("FAKE_HATCH_ACTION");
  if (action == bbs.env.end()) return true;
  for (const char* changing : {"append:", "remove:", "copy:"}) {
    if (action->second.find(changing) != std::string::npos) return false;
  }
  return true;
}

}  // namespace

// A plan line holds tab-separated fields: "plan", area, file name, form, description. Other lines
// are skipped.
std::vector<PlannedRun> plannedRuns(const std::string& checkOut) {
  std::vector<PlannedRun> runs;
  std::size_t start = 0;
  while (start < checkOut.size()) {
    std::size_t end = checkOut.find('\n', start);
    if (end == std::string::npos) end = checkOut.size();
    std::string line = checkOut.substr(start, end - start);
    start = end + 1;
    if (line.rfind("plan\t", 0) != 0) continue;
    std::vector<std::string> fields;
    // 5 is the length of "plan" and its tab. Three fields are cut at tabs and the rest of the line
    // is the description, so a tab inside it would survive. When a tab is missing, `from` moves to
    // the line's end and the remaining fields come out empty.
    std::size_t from = 5;
    for (int i = 0; i < 3; ++i) {
      const std::size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab - from));
      from = tab == std::string::npos ? line.size() : tab + 1;
    }
    runs.push_back({fields[0], fields[1], fields[2], line.substr(from)});
  }
  return runs;
}

RunResult Bbs::runCheck(const std::vector<std::string>& args) const {
  auto before = tree.snapshot();
  RunResult r = runProgram(QVB_CHECK, args, runDir(), env);
  // qv-check writes nothing at all: no answer file, and it leaves one there.
  EXPECT_EQ(before, tree.snapshot()) << "qv-check changed a file";
  return r;
}

RunResult Bbs::run(const std::vector<std::string>& args) const {
  std::vector<std::string> checkArgs{"--plan"};
  checkArgs.insert(checkArgs.end(), args.begin(), args.end());
  const RunResult check = runCheck(checkArgs);
  // The log keeps growing when a test runs the same Bbs more than once; only the calls after this
  // count belong to this run.
  const std::size_t callsBefore = hatchCalls().size();
  auto before = tree.snapshot();
  RunResult r = runProgram(QVB_BROOD, args, runDir(), env, {}, timeoutSeconds);
  auto after = tree.snapshot();
  for (const std::string& name : mayChange) {
    // Erased from both sides, so a named file may be changed, created or removed without failing
    // the comparison.
    before.erase(name);
    after.erase(name);
  }
  // qv-brood never writes a file of the BBS or the Tick system.
  EXPECT_EQ(before, after) << "an input file was changed by the run";
  if (r.status == 0 && check.status != 2 && planMustHold(*this)) {
    std::vector<PlannedRun> walked = handedByTheWalk(r.out);
    const std::vector<HatchCall> calls = hatchCalls();
    addDescriptions(walked, std::vector<HatchCall>(calls.begin() + static_cast<long>(callsBefore),
                                                   calls.end()));
    std::vector<PlannedRun> planned = plannedRuns(check.out);
    // Where the walk yielded no description, the plan's is blanked too, and area, name and form
    // still have to match. The loop stops at the shorter list; a difference in length then fails
    // in the EXPECT_EQ below.
    for (std::size_t i = 0; i < planned.size() && i < walked.size(); ++i) {
      if (walked[i].description.empty()) planned[i].description.clear();
    }
    EXPECT_EQ(planned, walked) << "qv-check --plan differs from the walk:\n" << check.out;
  }
  return r;
}

std::vector<HatchCall> Bbs::hatchCalls() const {
  return dosHatch ? readDosHatchLog(tree.path("bin/HATCH.LOG"))
                  : readHatchLog(tree.path("hatch.log"));
}

// Has to come before run, which passes `env` on as it stands. A second call replaces the whole
// table and doesn't add to it.
void Bbs::hatchAnswers(const std::map<std::string, int>& codes) {
  tree.write("bin/HATCH.TBL", hatchTable(codes));
  env["FAKE_HATCH_TABLE"] = tree.path("bin/HATCH.TBL");
}

// Lets one expected list serve both HATCHes. For the DOS one "/DA file" becomes "/DA" and "file",
// split by the same rule as in readDosHatchLog, empty words included.
std::vector<std::string> Bbs::asHatchGets(const std::vector<std::string>& words) const {
  if (!dosHatch) return words;
  std::vector<std::string> split;
  for (const std::string& word : words) {
    for (std::size_t start = 0;;) {
      const std::size_t blank = word.find(' ', start);
      split.push_back(word.substr(start, blank - start));
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
  }
  return split;
}

std::vector<std::string> Bbs::hatchedFiles() const {
  std::vector<std::string> files;
  for (const HatchCall& call : hatchCalls()) {
    // A run without a /F word shows as an empty name rather than not at all.
    std::string file;
    for (const std::string& a : call.args) {
      if (a.rfind("/F", 0) == 0) {
        file = a.substr(2);
        // The first /F word counts; a later one may be a piece of a description that was split at
        // its blanks.
        break;
      }
    }
    files.push_back(file);
  }
  return files;
}

// "README.TXT" becomes "README  .TXT", 12 characters. The split is at the first dot, and a name
// without one still gets a dot and three blanks.
std::string paddedName(std::string_view name) {
  const std::size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string ext(dot == std::string_view::npos ? "" : name.substr(dot + 1));
  // Padded, never cut: a longer name stays as written.
  if (base.size() < 8) base.resize(8, ' ');
  if (ext.size() < 3) ext.resize(3, ' ');
  return base + "." + ext;
}

// Writes QV-BROOD.CFG and UPLOADS.DAT whole, so a second call on the same Bbs replaces the earlier
// areas in both; all areas of a test go into one call.
void addAreas(Bbs& bbs, const std::vector<Area>& areas) {
  std::string names;
  std::string uploads;
  for (const Area& area : areas) {
    names += area.baseName + "\r\n";
    std::string dir = dirHeader(static_cast<int>(area.entries.size()));
    // C:\FILES\ONE\ is the tree's c/FILES/ONE/.
    std::string host = "c/" + area.filesDir.substr(3);
    std::replace(host.begin(), host.end(), '\\', '/');
    for (const Entry& e : area.entries) {
      dir += dirEntry(paddedName(e.name), e.description, e.flags);
      if (e.onDisk) bbs.tree.write(host + e.name, "data");
    }
    bbs.listing(area.baseName, dir);
    uploads += uploadsRecord(area.baseName, area.filesDir, area.filesDir);
  }
  bbs.areaList(names);
  bbs.uploads(uploads);
}

// The base is built with its default, so this tree uses the POSIX fake even when QVB_TEST_HATCH
// asks for the DOS one.
OneFileBbs::OneFileBbs(std::string_view description) {
  addAreas(*this, {{"FILES1", {{"ONE.ZIP", std::string(description)}}}});
}

}  // namespace qvbtest
