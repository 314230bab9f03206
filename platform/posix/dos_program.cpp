// DOS programs on a POSIX host: qv-command runs them under DOSBox. Every
// QVB_DRIVE_ drive is mounted under its letter, so the program sees the paths
// that the BBS's files name; the words become the DOS command tail, the input
// a file, and the exit code comes back through IF ERRORLEVEL.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "platform/dos.h"
#include "platform/host_neutral.h"
#include "platform/posix/posix_internal.h"

extern char** environ;

namespace dos {
namespace {

std::string canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string out = resolved;
  std::free(resolved);
  return out;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// --- DOSBox itself ---------------------------------------------------------

// A host program name the host way: a path, or a name along PATH (never the
// current directory, which is the BBS's).
std::string findHostProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  for (std::string_view rest = path != nullptr ? path : ""; !rest.empty();) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir != ".") {
      std::string candidate = std::string(dir) + "/" + name;
      if (isExecutableFile(candidate)) return candidate;
    }
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return {};
}

// QVB_DOSBOX names another DOSBox than the one on PATH.
std::string findDosbox(std::string& problem) {
  const char* named = std::getenv("QVB_DOSBOX");
  if (named != nullptr && *named != '\0') {
    std::string found = findHostProgram(named);
    if (found.empty())
      problem = "QVB_DOSBOX names no program that can be started: " + std::string(named);
    return found;
  }
  std::string found = findHostProgram("dosbox");
  if (found.empty())
    problem = "it is a DOS program and there is no dosbox on PATH (nor one named by QVB_DOSBOX)";
  return found;
}

// --- drives and DOS paths ----------------------------------------------------

struct Drive {
  char letter = 0;
  std::string host;  // the mapped directory, links resolved
};

// The drives that QVB_DRIVE_ maps to a directory there is. Z: is DOSBox's own
// drive and can't be mounted.
std::vector<Drive> mappedDrives(std::string& problem) {
  std::vector<Drive> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string("QVB_DRIVE_") + letter;
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') continue;
    if (letter == 'Z') {
      problem = "drive Z: is DOSBox's own, so QVB_DRIVE_Z can't be mounted";
      return {};
    }
    std::string host = canonical(value);
    if (!host.empty() && isDirectory(host)) drives.push_back({letter, host});
  }
  return drives;
}

// The letter of qv-command's own drive: one that no QVB_DRIVE_ variable uses.
char ownDriveLetter() {
  for (char letter = 'Y'; letter >= 'A'; --letter) {
    const std::string name = std::string("QVB_DRIVE_") + letter;
    if (std::getenv(name.c_str()) == nullptr) return letter;
  }
  return 0;
}

// DOSBox shows a host name that is no 8.3 DOS name under a made-up one.
bool isDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i == dot) continue;
    const char c = name[i];
    const auto b = static_cast<unsigned char>(c);
    const bool plain = qvb::isAsciiLetter(b) || (b >= '0' && b <= '9');
    if (!plain && b < 128 && std::strchr("!#$%&'()-@^_`{}~", c) == nullptr) return false;
  }
  return true;
}

// DOS keeps a current directory of 63 characters after "X:\" and opens names
// of 79 at most (as DOSBox does).
constexpr std::size_t kDosDirectoryMax = 66;
constexpr std::size_t kDosFileMax = 79;

// The DOS path of a host path (links resolved) on the drive that holds it
// most closely. Empty, with `problem` set, when none holds it or a name on
// the way is none that DOS can use.
std::string dosPathOf(const std::string& host, const std::string& what, std::size_t longest,
                      const std::vector<Drive>& drives, std::string& problem) {
  const Drive* best = nullptr;
  std::size_t bestLength = 0;
  for (const Drive& d : drives) {
    const std::size_t length = d.host == "/" ? 0 : d.host.size();
    const bool holds = host.compare(0, length, d.host, 0, length) == 0 &&
                       (host.size() == length || host[length] == '/');
    if (holds && (best == nullptr || length > bestLength)) {
      best = &d;
      bestLength = length;
    }
  }
  if (best == nullptr) {
    problem = what + " " + host + " lies on no drive that a QVB_DRIVE_ variable maps";
    return {};
  }
  std::string dos = std::string(1, best->letter) + ":\\";
  std::string_view rest = std::string_view(host).substr(bestLength);
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const std::string_view part = rest.substr(0, rest.find('/'));
    rest.remove_prefix(part.size());
    if (part.empty()) break;
    if (!isDosName(part)) {
      problem = what + " " + host + " has a name that DOS can't use: " + std::string(part);
      return {};
    }
    if (dos.back() != '\\') dos += '\\';
    for (char c : part) dos += qvb::upperAscii(c);
  }
  if (dos.size() > longest) {
    problem = what + " " + host + " has a DOS path longer than DOS allows: " + dos;
    return {};
  }
  return dos;
}

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return canonical(buffer.data());
}

// --- the run ---------------------------------------------------------------

// A batch file expands %1 and %PATH%; "%%" gives one "%".
std::string batchText(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string shownWord(std::string_view word) {
  std::string shown(word);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

// The command tail as DOS builds it; empty with `problem` set when DOSBox
// would not hand it over exactly.
bool buildTail(const std::vector<std::string>& args, std::string& tail, std::string& problem) {
  tail.clear();
  for (std::size_t i = 1; i < args.size() && !args[i].empty(); ++i) {
    const std::string& word = args[i];
    for (char c : word) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 32 || b == 127) {
        problem = "the word \"" + shownWord(word) + "\" holds a control character";
        return false;
      }
      if (c == '|' || c == '<' || c == '>') {
        problem = "the word \"" + word + "\" holds " + c + ", which the DOS command line takes " +
                  (c == '|' ? "as a pipe" : "as a redirection");
        return false;
      }
    }
    tail += ' ';
    tail += word;
  }
  if (tail.size() > kCommandTailMax) {
    problem = "its command line is longer than the 126 characters DOS hands a program";
    return false;
  }
  if (!tail.empty() && tail.back() == ' ') {
    problem = "DOSBox would drop the blank at the end of its command line";
    return false;
  }
  return true;
}

// Seconds DOSBox may run: QVB_DOSBOX_TIMEOUT, 0 for no limit.
constexpr long kDefaultTimeout = 600;
bool timeLimit(long& seconds, std::string& problem) {
  seconds = kDefaultTimeout;
  const char* value = std::getenv("QVB_DOSBOX_TIMEOUT");
  if (value == nullptr || *value == '\0') return true;
  seconds = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || seconds > 100000000) {
      problem = "QVB_DOSBOX_TIMEOUT is no number of seconds: " + std::string(value);
      return false;
    }
    seconds = seconds * 10 + (*p - '0');
  }
  return true;
}

bool readAll(int fd, std::string& out, int& err) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

bool readInput(ChildInput& input, std::string& bytes, std::string& problem) {
  if (input.fromBytes) {
    bytes = input.bytes;
    return true;
  }
  int err = 0;
  const int fd = input.file.isOpen() ? static_cast<int>(input.file.handle) : 0;
  if (readAll(fd, bytes, err)) return true;
  problem = "its input can't be read: " + errorText(err);
  return false;
}

bool writeFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  BinaryFile file{fd};
  const bool written = writeBinary(file, bytes.data(), bytes.size()) == 0;
  return ::close(fd) == 0 && written;
}

// Everything in the directory `dirFd` opened, then the directory itself
// (`name` in `parentFd`). Links are removed, not followed: the drives are
// links to the BBS's own directories. Plain calls rather than
// std::filesystem, whose streams and locales every start of the
// interpreter would otherwise set up.
void removeTree(int parentFd, const char* name) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(parentFd, name, 0);
    return;
  }
  if (DIR* d = ::fdopendir(fd)) {
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d)) {
      const std::string_view entry = e->d_name;
      if (entry != "." && entry != "..") names.emplace_back(entry);
    }
    for (const std::string& entry : names) {
      if (::unlinkat(fd, entry.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM)) {
        removeTree(fd, entry.c_str());
      }
    }
    ::closedir(d);
  } else {
    ::close(fd);
  }
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// qv-command's own files, in a directory of their own, gone at the end.
struct OwnFiles {
  std::string root;
  ~OwnFiles() { remove(); }
  void remove() {
    if (root.empty()) return;
    removeTree(AT_FDCWD, root.c_str());
    root.clear();
  }
};

// Its path goes into DOSBox's own command lines unquoted.
std::string temporaryBase() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp == nullptr || tmp[0] != '/') return "/tmp";
  for (const char* p = tmp; *p != '\0'; ++p) {
    const char c = *p;
    const bool plain = qvb::isAsciiLetter(c) || (c >= '0' && c <= '9');
    if (!plain && std::strchr("/._-", c) == nullptr) return "/tmp";
  }
  return tmp;
}

// No sound, no joystick, no window, as fast as the host allows; nothing is
// read from the sysop's own DOSBox configuration.
std::string configuration(const std::vector<Drive>& drives, char own, const std::string& root) {
  std::string conf =
      "[sdl]\nfullscreen=false\noutput=surface\nwaitonerror=false\n"
      "[cpu]\ncore=auto\ncycles=max\n"
      "[mixer]\nnosound=true\n"
      "[midi]\nmpu401=none\nmididevice=none\n"
      "[sblaster]\nsbtype=none\noplmode=none\n"
      "[gus]\ngus=false\n"
      "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
      "[joystick]\njoysticktype=none\n"
      "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
      "[dos]\nkeyboardlayout=none\n"
      "[ipx]\nipx=false\n"
      "[autoexec]\n@ECHO OFF\n";
  for (const Drive& d : drives) {
    conf += std::string("MOUNT ") + d.letter + " " + root + "/drives/" + d.letter + "\n";
  }
  conf += std::string("MOUNT ") + own + " " + root + "/drives/" + own + "\n";
  conf += std::string(1, own) + ":\\RUN.BAT\nEXIT\n";
  return conf;
}

// Changes to the program's directory, runs it with its input and output on
// the own drive, and writes its exit code there: each rung of the ladder
// sets the code it reaches, so the last that holds is the code.
std::string batchFile(const ProgramPlan& plan, const std::string& tail, char own) {
  const std::string d(1, own);
  std::string bat = "@ECHO OFF\r\n" + plan.directory.substr(0, 2) + "\r\nCD " +
                    batchText(plan.directory.substr(2)) + "\r\n<" + d + ":\\IN.TXT >" + d +
                    ":\\OUT.TXT " + batchText(plan.program) + batchText(tail) + "\r\n";
  for (int code = 0; code <= 255; ++code) {
    bat +=
        "IF ERRORLEVEL " + std::to_string(code) + " SET QVBCODE=" + std::to_string(code) + "\r\n";
  }
  bat += "ECHO %QVBCODE%>" + d + ":\\CODE.TXT\r\nEXIT\r\n";
  return bat;
}

// DOSBox's environment: ours, with no window, no sound, and its home in
// qv-command's own directory.
std::vector<std::string> dosboxEnvironment(const std::string& root) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (entry.rfind("SDL_VIDEODRIVER=", 0) == 0 || entry.rfind("SDL_AUDIODRIVER=", 0) == 0 ||
        entry.rfind("HOME=", 0) == 0) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("HOME=" + root);
  return env;
}

struct DosboxEnd {
  int result = -1;     // as runProgram gives it; -1: not started
  int startError = 0;  // why it could not be started
  bool timedOut = false;
  int stopSignal = 0;  // a signal that asked qv-command itself to stop
};

void killAndReap(pid_t pid, int& status) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Starts DOSBox in qv-command's directory, its console chatter in a log
// there, and waits for it within the time limit. A signal that would end
// qv-command ends DOSBox first, so that nothing is left behind.
DosboxEnd runDosbox(const std::string& dosbox, const std::string& root, long seconds) {
  DosboxEnd end;
  const std::string conf = root + "/dosbox.conf";
  std::vector<std::string> words{dosbox, "-conf", conf};
  std::vector<std::string> env = dosboxEnvironment(root);
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  sigset_t watched, old;
  ::sigemptyset(&watched);
  for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&watched, s);
  ::sigprocmask(SIG_BLOCK, &watched, &old);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string log = root + "/dosbox.log";
  ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  ::posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setsigmask(&attributes, &old);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  flushOut();
  pid_t pid = 0;
  end.startError =
      ::posix_spawn(&pid, dosbox.c_str(), &actions, &attributes, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (end.startError != 0) {
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return end;
  }

  const auto nanosecondsNow = [] {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
  };
  const long long deadline = nanosecondsNow() + static_cast<long long>(seconds) * 1000000000;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      killAndReap(pid, status);
      break;
    }
    int got = 0;
    if (seconds > 0) {
      const long long left = deadline - nanosecondsNow();
      if (left <= 0) {
        killAndReap(pid, status);
        end.timedOut = true;
        break;
      }
      struct timespec wait {};
      wait.tv_sec = static_cast<time_t>(left / 1000000000);
      wait.tv_nsec = static_cast<long>(left % 1000000000);
      got = ::sigtimedwait(&watched, nullptr, &wait);
    } else {
      got = ::sigwaitinfo(&watched, nullptr);
    }
    if (got > 0 && got != SIGCHLD) {
      end.stopSignal = got;
      killAndReap(pid, status);
      break;
    }
  }
  if (WIFEXITED(status)) end.result = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.result = 256 + WTERMSIG(status);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return end;
}

// DOSBox's own words when it gave up ("Exit to error: ...").
std::string dosboxComplaint(const std::string& root) {
  const int fd = ::open((root + "/dosbox.log").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string log;
  int err = 0;
  readAll(fd, log, err);
  ::close(fd);
  const std::size_t at = log.rfind("Exit to error:");
  if (at == std::string::npos) return {};
  std::string line = log.substr(at, log.find_first_of("\r\n", at) - at);
  return " (" + shownWord(line) + ")";
}

// The code the ladder wrote: digits, then CR LF; -1 when there is none.
int exitCodeIn(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string text;
  int err = 0;
  const bool read = readAll(fd, text, err);
  ::close(fd);
  if (!read || text.size() < 3 || text.size() > 5 || text.substr(text.size() - 2) != "\r\n") {
    return -1;
  }
  int code = 0;
  for (char c : text.substr(0, text.size() - 2)) {
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code <= 255 ? code : -1;
}

// The program's console output, as the console shows qv-command's own.
void copyOutput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    writeOut(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  ::close(fd);
  flushOut();
  if (int err = standardOutputError(); err != 0) reportSystemError("Standard output", err);
}

}  // namespace

bool isDosProgram(const std::string& hostPath) {
  const bool com = qvb::endsWithIgnoringCase(hostPath, ".COM");
  if (!com && !qvb::endsWithIgnoringCase(hostPath, ".EXE")) return false;
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char head[4] = {};
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  const std::string_view start(head, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (start.substr(0, 2) == "MZ" || start.substr(0, 2) == "ZM") return true;
  return com &&
         start.substr(0, 4) !=
             "\x7f"
             "ELF" &&
         start.substr(0, 2) != "#!";
}

ProgramPlan planProgram(const std::string& hostProgram) {
  ProgramPlan plan;
  if (!isDosProgram(hostProgram)) return plan;
  plan.dosbox = findDosbox(plan.problem);
  if (plan.dosbox.empty()) {
    plan.way = ProgramWay::DosWithoutDosbox;
    return plan;
  }
  plan.way = ProgramWay::DosOffDrive;
  const std::vector<Drive> drives = mappedDrives(plan.problem);
  if (!plan.problem.empty()) return plan;
  if (ownDriveLetter() == 0) {
    plan.problem = "every drive letter is mapped, and qv-command needs one for its own files";
    return plan;
  }
  const std::size_t slash = hostProgram.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : hostProgram.substr(0, slash + 1);
  const std::string place = canonical(dir);
  const std::string program = (place == "/" ? "" : place) + "/" + hostProgram.substr(slash + 1);
  plan.program = dosPathOf(program, "the program", kDosFileMax, drives, plan.problem);
  if (plan.program.empty()) return plan;
  const std::string cwd = currentDirectory();
  plan.directory = dosPathOf(cwd, "the current directory", kDosDirectoryMax, drives, plan.problem);
  if (plan.directory.empty()) return plan;
  plan.way = ProgramWay::Dosbox;
  return plan;
}

int runDosProgram(const ProgramPlan& plan, const std::vector<std::string>& args, ChildInput& input,
                  std::string& failure) {
  std::string tail;
  long seconds = 0;
  if (!buildTail(args, tail, failure) || !timeLimit(seconds, failure)) return -1;
  std::string ignored;
  const std::vector<Drive> drives = mappedDrives(ignored);
  const char own = ownDriveLetter();
  std::string inputBytes;
  if (!readInput(input, inputBytes, failure)) return -1;

  OwnFiles files;
  std::string pattern = temporaryBase() + "/qv-command-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure = "its files can't be made in " + temporaryBase() + ": " + errorText(errno);
    return -1;
  }
  files.root = pattern;
  const std::string ownDrive = files.root + "/drives/" + own;
  bool made =
      ::mkdir((files.root + "/drives").c_str(), 0700) == 0 && ::mkdir(ownDrive.c_str(), 0700) == 0;
  for (const Drive& d : drives) {
    made = made && ::symlink(d.host.c_str(), (files.root + "/drives/" + d.letter).c_str()) == 0;
  }
  made = made && writeFile(ownDrive + "/IN.TXT", inputBytes) &&
         writeFile(ownDrive + "/RUN.BAT", batchFile(plan, tail, own)) &&
         writeFile(files.root + "/dosbox.conf", configuration(drives, own, files.root));
  if (!made) {
    failure = "its files can't be written in " + files.root + ": " + errorText(errno);
    return -1;
  }

  const DosboxEnd end = runDosbox(plan.dosbox, files.root, seconds);
  copyOutput(ownDrive + "/OUT.TXT");
  const int code = exitCodeIn(ownDrive + "/CODE.TXT");
  if (end.stopSignal != 0) {
    files.remove();
    exitLikeChild({ChildResult::End::Signalled, end.stopSignal});
  }
  if (end.startError != 0) {
    failure = "DOSBox " + plan.dosbox + " can't be started: " + errorText(end.startError);
  } else if (end.timedOut) {
    failure = "DOSBox was still running after " + std::to_string(seconds) +
              " s (QVB_DOSBOX_TIMEOUT) and was stopped";
  } else if (code < 0) {
    failure = "DOSBox ended (" +
              (end.result >= 256 ? "by signal " + std::to_string(end.result - 256)
                                 : "with status " + std::to_string(end.result)) +
              ") without handing back the program's exit code" + dosboxComplaint(files.root);
  }
  return failure.empty() ? code : -1;
}

}  // namespace dos
