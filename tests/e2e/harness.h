// Runs the built qv-brood in a temporary BBS tree that a test writes, and
// builds the BBS's binary records byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qvbtest {

// A temporary directory, removed with everything in it at the end.
struct TempTree {
  std::string root;
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  std::string path(std::string_view relative) const;
  // Writes a file, making its directories.
  void write(std::string_view relative, std::string_view bytes) const;
  std::string read(std::string_view relative) const;
  bool exists(std::string_view relative) const;
  void makeDir(std::string_view relative) const;
  // Every regular file below the root with its bytes, to show nothing changed
  // (the fake HATCH's log and bin/ left out).
  std::map<std::string, std::string> snapshot() const;
};

// A BBS text field of `room` characters: length byte, text, zero padding.
std::string bbsText(std::string_view text, std::size_t room);
// The same with an explicit length byte (for hostile fields).
std::string bbsTextRaw(unsigned char length, std::string_view bytes, std::size_t room);

std::string statusDat(std::string_view dataPath);
std::string dirHeader(int count);
// `paddedName` as the BBS stores it ('README  .TXT'); the description as text.
std::string dirEntry(std::string_view paddedName, std::string_view description,
                     std::uint16_t flags = 0);
// A record from raw fields (each placed at its offset, as given).
std::string dirRecordRaw(std::string_view nameField, std::string_view descriptionField,
                         std::uint16_t flags = 0);
std::string uploadsRecord(std::string_view listingName, std::string_view filesDirA,
                          std::string_view filesDirB);

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit code, or 256 + signal
};

// The argument and environment vectors for execve, pointing into the words
// that it holds.
struct ExecWords {
  std::vector<std::string> words;
  std::vector<std::string> envWords;
  std::vector<char*> argv;
  std::vector<char*> envp;
  ExecWords(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env);
  ExecWords(const ExecWords&) = delete;
  ExecWords& operator=(const ExecWords&) = delete;
};

// A run that takes longer is killed and fails its test: one that hangs
// (on a FIFO, say) must not hang the suite.
inline constexpr int kRunTimeoutSeconds = 120;

// Runs `program` with `args` in `cwd`, its environment exactly `env`.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::map<std::string, std::string>& env,
                     std::string_view input = {}, int timeoutSeconds = kRunTimeoutSeconds);

// Starts `program` without waiting, in a process group of its own, with
// `streams` as its descriptors 0, 1 and 2 (-1 leaves that one closed).
// Returns its process id.
int startProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, const std::map<std::string, std::string>& env,
                 const int (&streams)[3]);
// Waits for a started program: its exit code, or 256 + signal. One that
// takes longer is killed with its process group and fails its test.
int waitForProgram(int pid, int timeoutSeconds = kRunTimeoutSeconds);

// A program on a pseudo-terminal of its own, its controlling terminal and
// its three standard streams, in raw mode so that the bytes arrive as
// written; `keyboardSignals` keeps Ctrl-C a signal.
struct TerminalRun {
  int pid = -1;
  int master = -1;
};
TerminalRun startOnTerminal(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const std::map<std::string, std::string>& env,
                            bool keyboardSignals = false);
// What a pipe or terminal got: until every writer has closed it (`closed`
// is then set) or `quietMs` pass without a byte.
std::string readOutput(int fd, int quietMs, bool* closed = nullptr);

// Preloads the fault shim (tests/fault) into the programs run with `env`;
// the QVB_FAULT_* variables then say what it does.
void preloadFaultShim(const TempTree& tree, std::map<std::string, std::string>& env);

// True when `path` holds `text` within about `seconds`.
bool waitForText(const std::string& path, std::string_view text, int seconds = 20);

// One HATCH run as the fake HATCH recorded it.
struct HatchCall {
  std::vector<std::string> args;   // words after the program's name
  std::string input;               // all it read on its standard input
  bool answerFileExisted = false;  // QV-BROOD.$$$ was there while it ran
  std::string tail;                // the DOS test HATCH: its command tail
};
std::vector<HatchCall> readHatchLog(const std::string& logPath);
// The same from the DOS test HATCH's log. It gets its words as one command
// tail: `args` holds the tail split at each blank.
std::vector<HatchCall> readDosHatchLog(const std::string& logPath);

// The directory on the tests' PATH that holds dosbox, or empty.
std::string dosboxDirectory();
// The DOS test HATCH and a DOSBox to run it: empty when they are there, else
// what is missing.
std::string dosHatchMissing();

// The file of records that both test HATCHes read their exit code from:
// each file name with the code that HATCH answers for it.
std::string hatchTable(const std::map<std::string, int>& codes);

// Which HATCH a Bbs puts on PATH: the POSIX fake, or, for the tables that
// hold for either, the one that QVB_TEST_HATCH names ("dos": the DOS test
// HATCH, which qv-command runs under DOSBox).
enum class HatchChoice { Fake, Either };

// A file that a walk handed to HATCH, or that a plan says it would.
struct PlannedRun {
  std::string area;
  std::string fileName;
  std::string form;  // short, long or not-run
  std::string description;
  bool operator==(const PlannedRun&) const = default;
};
// The "plan" lines of qv-check's output.
std::vector<PlannedRun> plannedRuns(const std::string& checkOut);

// A BBS tree with qv-brood ready to run on it: a data directory, a Tick
// configuration naming a STOPDUP directory, QV-BROOD.CFG, a fake HATCH on
// PATH and COMSPEC at qv-command. Tests add listings and files.
struct Bbs {
  // COMSPEC: drive D: is the tree's bin/, whose COMMAND.COM is qv-command.
  static constexpr std::string_view kComspec = "D:\\COMMAND.COM";
  TempTree tree;
  std::map<std::string, std::string> env;
  std::string tickConfig = "TIC.CFG";
  // Every run checks that no input file changed; a test whose fake HATCH
  // changes files on purpose names them here (paths below the tree's root).
  std::vector<std::string> mayChange;
  int timeoutSeconds = kRunTimeoutSeconds;
  bool dosHatch = false;  // HATCH.EXE is the DOS test HATCH
  explicit Bbs(HatchChoice hatch = HatchChoice::Fake);
  // Writes QV-BROOD.CFG in the run directory.
  void areaList(std::string_view text) const;
  void listing(std::string_view baseName, std::string_view bytes) const;  // in data/
  void dupList(std::string_view baseName, std::string_view text) const;   // in dupes/
  void uploads(std::string_view bytes) const;                             // in data/
  // Runs qv-brood; qv-check --plan runs first on the same tree, and where
  // HATCH changes nothing its plan must be what the walk did.
  RunResult run(const std::vector<std::string>& args) const;
  RunResult run() const { return run({tickConfig, "0"}); }
  // Runs qv-check, which must leave every file as it was.
  RunResult runCheck(const std::vector<std::string>& args) const;
  std::vector<HatchCall> hatchCalls() const;
  // The file of each HATCH run (its /F word's), in order ("NEWTOOL.ZIP").
  std::vector<std::string> hatchedFiles() const;
  // HATCH's exit code for each file (0 for the others).
  void hatchAnswers(const std::map<std::string, int>& codes);
  // HATCH's words as the HATCH in use records them.
  std::vector<std::string> asHatchGets(const std::vector<std::string>& words) const;
  std::string runDir() const { return tree.path("run"); }
};

// An entry of an area's listing, by its name as written ("ONE.ZIP"), and
// its file on disk unless `onDisk` is false.
struct Entry {
  std::string name;
  std::string description = "A file";
  bool onDisk = true;
  std::uint16_t flags = 0;
};
// An area: QV-BROOD.CFG names it, its listing holds `entries`, and its
// UPLOADS.DAT record names `filesDir` (a directory on C:) for both its
// download and upload directories.
struct Area {
  std::string baseName = "FILES1";
  std::vector<Entry> entries;
  std::string filesDir = "C:\\FILES\\";
};
// A BBS with these areas, in this order, and their files on disk.
void addAreas(Bbs& bbs, const std::vector<Area>& areas);
// "ONE.ZIP" as a listing stores it: "ONE     .ZIP".
std::string paddedName(std::string_view name);

// The Bbs with one area, FILES1, and one new file in it, ONE.ZIP: a
// description holding "|" has it hatched through the answer file.
struct OneFileBbs : Bbs {
  explicit OneFileBbs(std::string_view description = "One");
};

}  // namespace qvbtest
