// The DOS layer: every host service the system uses, in DOS terms.
//
// The rest of the program speaks DOS: paths with drive letters and
// backslashes, names in any letter case, text files with CR LF and Ctrl-Z,
// a command interpreter named by COMSPEC. This header is the whole of the
// host interface; the POSIX code sits in platform/posix/, a Windows twin can
// sit beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Paths the program forms itself (listing, duplicate list, UPLOADS.DAT,
// existence tests) live in a 128-byte buffer on DOS: longer ones do not
// exist. Paths given by the sysop (the Tick configuration, COMSPEC) are used
// whatever their length.
enum class PathKind { Formed, AsGiven };
constexpr std::size_t kFormedPathMax = 127;

// --- errors ---------------------------------------------------------------

// The host's message for an error code ("No such file or directory").
std::string errorText(int err);
// The layer's own code for a name that is no regular file (a FIFO, a
// device, a socket): "Not a regular file".
constexpr int kNotRegularFile = 0x10000;
// "%s: %s\n" on the error stream: the name as the caller gives it and the
// host's message.
void reportSystemError(std::string_view name, int err);

// --- paths ----------------------------------------------------------------

// Resolves a DOS path to the host path it names. Returns 0 or an errno code
// (ENOENT for an unmapped drive, ENAMETOOLONG for an over-long formed path,
// the host's error for a directory that had to be searched for a name in
// another letter case and could not be read).
int resolvePath(std::string_view dosPath, PathKind kind, std::string& hostPath);

// True when the path names a file or directory (or any other entry, such as
// a FIFO). False when it can't be told.
bool exists(std::string_view dosPath, PathKind kind);
// 0 when the path names a directory; otherwise why not: ENOENT (nothing
// there, or its drive unmapped), ENOTDIR (a file, or a path through one),
// ENAMETOOLONG (an over-long formed path) or the host's own error.
int directoryError(std::string_view dosPath, PathKind kind);
// The variable that would map the drive of `dosPath` ("QVB_DRIVE_E") when
// the host maps drives by variables and this one is not set; empty when the
// path has no drive or its drive is there.
std::string unmappedDriveVariable(std::string_view dosPath);
// True when a file could be created in the directory now (nothing is
// created to find out).
bool directoryWritable(std::string_view dosPath);
// exists() of `directory` and `name` joined by plain concatenation, as an
// area's file is looked for in its directories: the path is formed only
// where the host needs it.
bool existsIn(std::string_view directory, std::string_view name, PathKind kind);

// Identity of a file, to tell whether it changed since it was read. The
// modification time can be set back (cp -p, touch -d); the status change
// time can't, and it moves with every change, a setting back included.
struct FileIdentity {
  bool valid = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeSec = 0;
  std::int64_t mtimeNsec = 0;
  std::int64_t ctimeSec = 0;
  std::int64_t ctimeNsec = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of what a DOS path names now (invalid when it names nothing).
FileIdentity identityOf(std::string_view dosPath, PathKind kind);
// A file changed within one timestamp tick after it was read can keep the
// identity it had. True when `id` is old enough (both of its times) that an
// equal identity later proves the file unchanged; take it right after
// reading.
bool identityIsSettled(const FileIdentity& id);

// What a cache keeps of a file it read, to tell later whether what it read
// still holds: the identity taken right after the read, and whether that
// identity can prove the file unchanged.
struct FileSnapshot {
  FileIdentity identity;
  bool settled = false;
};
// `justRead` is the identity taken right after reading. Where the whole
// file was read, `bytesRead` is how many bytes came: a file that grew while
// it was read is no settled one.
FileSnapshot snapshotAfterRead(const FileIdentity& justRead, std::int64_t bytesRead = -1);
// True when `now` (the file's identity now) proves it unchanged since.
bool unchangedSince(const FileSnapshot& snapshot, const FileIdentity& now);

// The case-insensitive lookup reads directories. With caching, each
// directory is read once and its entries answer every later lookup and
// existence test; revalidateDirectoryCache() brings what was read up to
// date with what changed since (HATCH adding or moving a file), learnt from
// the system's notifications where it gives them (Watched: for directories
// of at least `watchFrom` names) or from each directory's identity when it
// is next used.
enum class DirectoryCaching { Off, ReadOnce, Watched };
constexpr std::size_t kWatchedFrom = 2048;
void setDirectoryCaching(DirectoryCaching mode, std::size_t watchFrom = kWatchedFrom);
void revalidateDirectoryCache();

// Deletes every regular file or link in the current directory whose name
// equals `name` ignoring letter case; a directory of that name is left alone.
void removeFileAnyCase(std::string_view name);

// --- binary files ---------------------------------------------------------

struct BinaryFile {
  std::intptr_t handle = -1;
  bool isOpen() const { return handle >= 0; }
};

// Opens for reading, without waiting on a FIFO or a device. Returns 0 or an
// errno code; a directory gives EISDIR, anything else that is no regular
// file kNotRegularFile.
int openBinary(std::string_view dosPath, PathKind kind, BinaryFile& file);
// openBinary for a file that another program is to read as its input: a
// link in its last component is not followed but refused, as anything that
// is no regular file is (kNotRegularFile).
int openInputFile(std::string_view dosPath, PathKind kind, BinaryFile& file);
// Reads up to `size` bytes, as many as the file still has. Returns the count
// (0 at the end) or -1 with `err` set.
long readBinary(BinaryFile& file, void* buffer, std::size_t size, int& err);
// Reads until `size` bytes are in or the file ends or fails: the count got.
long readFull(BinaryFile& file, void* buffer, std::size_t size, int& err);
// Writes all `size` bytes. Returns 0 or an errno code.
int writeBinary(BinaryFile& file, const void* buffer, std::size_t size);
bool seekBinary(BinaryFile& file, std::int64_t offset);
FileIdentity identityOfOpen(const BinaryFile& file);
void closeBinary(BinaryFile& file);

// Bytes from elsewhere than a file, handed out as readBinary hands out a
// file's: the tests and fuzz targets feed the readers from memory this way.
struct ByteSource {
  long (*read)(void* state, void* buffer, std::size_t size, int& err) = nullptr;
  void* state = nullptr;
};
// readBinary and readFull of `source` when it is set, else of `file`.
long readBinary(BinaryFile& file, const ByteSource& source, void* buffer, std::size_t size,
                int& err);
long readFull(BinaryFile& file, const ByteSource& source, void* buffer, std::size_t size, int& err);

// --- text files -----------------------------------------------------------

// DOS text mode over a binary file: every carriage return is dropped, Ctrl-Z
// ends the file, one read gives at most 127 characters up to and including
// the line feed, and a line's text ends at its first NUL byte.
constexpr std::size_t kTextReadMax = 127;
constexpr std::size_t kTextBlockSize = std::size_t{64} * 1024;  // read at once

struct TextReader {
  BinaryFile file;
  ByteSource source;  // read instead of `file` when set
  std::size_t blockSize = kTextBlockSize;
  std::vector<char> buffer;
  std::size_t pos = 0;
  std::size_t end = 0;
  std::int64_t filePos = 0;  // the file offset just past the buffer's bytes
  bool atEnd = false;
  bool endedByCtrlZ = false;
  // The last piece ended at the file's end, before a line feed and before
  // 127 characters: bytes added to the file would belong to it.
  bool pieceOpen = false;
  int error = 0;  // set when a read failed; the reader then stops
};

int openText(std::string_view dosPath, PathKind kind, TextReader& reader);
// A reader of the bytes that `source` gives, `blockSize` bytes at a time.
void openTextFrom(const ByteSource& source, TextReader& reader,
                  std::size_t blockSize = kTextBlockSize);
// The file offset of the next byte to be read.
std::int64_t textOffset(const TextReader& reader);
// Goes on reading from `offset`, as from the start of a line.
bool seekText(TextReader& reader, std::int64_t offset);
// The next piece of a line, as fgets on DOS gives it. False at the end of the
// file (or after a read error: see `error`).
bool readTextLine(TextReader& reader, std::string& line);
// The same piece cut at its line feed, seen in place when it lies whole in
// the reader's buffer (valid until the next read), else built in `scratch`.
// kTextPieceSlack bytes past the piece's end can be read too (they hold
// anything), so a caller may look at a piece a whole word at a time.
constexpr std::size_t kTextPieceSlack = 16;
bool readTextPieceCut(TextReader& reader, std::string_view& piece, std::string& scratch);
void closeText(TextReader& reader);

// --- one file read side by side -------------------------------------------

// Reads up to `size` bytes at `offset`, leaving the file's own offset alone,
// so that threads can read one file side by side. Returns the count (0 at
// the end) or -1 with `err` set.
long readBinaryAt(const BinaryFile& file, void* buffer, std::size_t size, std::int64_t offset,
                  int& err);

// The bytes of an open file from `at` to `end` (or to the file's end), read
// at their place: a text reader of one part of a file reads them through
// rangeSource. Reads end on the file's page boundaries where they can, as a
// reader's from the file's start do.
struct FileRange {
  BinaryFile file;  // not closed by the reader
  std::int64_t at = 0;
  std::int64_t end = 0;
};
ByteSource rangeSource(FileRange& range);

// How many jobs can run at once here: the processors this process may use,
// 1 where the host gives it no threads.
std::size_t sideBySideMax();
// Runs job(0) to job(count - 1), side by side where the host can (the
// calling thread runs job 0 and takes every signal), and returns when all
// have ended. An exception that a job throws is thrown here then.
void runSideBySide(std::size_t count, const std::function<void(std::size_t)>& job);

struct TextWriter {
  BinaryFile file;
};

// Creates the file exclusively (a name already there, even a link, fails).
int createTextExclusive(std::string_view dosPath, TextWriter& writer);
// Writes with each line feed turned into carriage return and line feed.
int writeText(TextWriter& writer, std::string_view text);
int closeTextWriter(TextWriter& writer);

// --- environment and processes --------------------------------------------

// Eight bytes from the system's entropy (for the seeds of hash tables).
std::uint64_t systemEntropy();

// The value of an environment variable, or nullptr when it is not set.
const char* environmentValue(const char* name);

// What a program search takes for a program: only what the host can start,
// or also a DOS program, with or without an execute bit (a DOS tree copied
// to the host seldom has one).
enum class ProgramSearch { Host, AlsoDos };

// Finds a program the DOS way: the DOS path itself, then along PATH when it
// has no directory part; as written, then with .COM, then .EXE when it has no
// extension. `alsoWithoutExtension` tries a name ending in .EXE or .COM once
// more without it (a host program answering to a DOS name). Empty when none.
std::string findProgram(std::string_view name, bool alsoWithoutExtension,
                        ProgramSearch search = ProgramSearch::Host);

// The command interpreter that COMSPEC names on this host.
std::string_view usualInterpreter();
// What else a file needs on this host for findProgram to take it, for a
// message when it finds none ("a host program needs execute permission");
// empty when a file's name is all.
std::string_view programFileNeeds();

// DOS hands a child at most 126 characters after its name: the arguments
// after the first, each preceded by one blank; an empty one ends the list.
constexpr std::size_t kCommandTailMax = 126;
std::size_t commandTailLength(const std::vector<std::string>& args);

// How a child ended, the same on every host. On Windows, a child broken off
// by Ctrl-C or Ctrl-Break counts as ended by SIGINT, and one whose exit code
// is over 255 (a crash) by SIGABRT.
struct ChildResult {
  enum class End { Exited, Signalled, NotStarted };
  End end = End::NotStarted;
  int code = 0;  // Exited: the exit code, 0 to 255; Signalled: the signal
  bool operator==(const ChildResult&) const = default;
};

// Runs args[0] (found with findProgram) with the words as given and waits.
// NotStarted when it could not be started (not found, tail too long).
// `interpreterRuns`, when given, is the program that the interpreter args[0]
// is to run: the host may find it as the interpreter would, through what it
// keeps of the directories, and hand the interpreter the answer (in
// QVB_PROGRAM) when it is a host program, sparing it the search.
ChildResult runProgram(const std::vector<std::string>& args, std::string_view interpreterRuns = {});
// A file this program made for a child and removes itself after it (the
// answer file), as named when made; empty for none. An end signal that
// comes while no child runs ends the program at once, without the clean-up
// at exit: the file is removed then too. Names of at most 64 bytes.
void removeIfSignalled(std::string_view name);
// For the interpreter: the host program that its caller found `name` to be,
// when it handed one; empty otherwise. Nothing is checked: one that can't be
// started is searched for as if none was handed. The hand-over is taken from
// the environment either way, so the program doesn't see it.
std::string programFoundByCaller(std::string_view name);

// For the command interpreter: where a child's standard input comes from.
struct ChildInput {
  BinaryFile file;         // an open file, when set
  bool fromBytes = false;  // otherwise `bytes` through a pipe, when set
  std::string bytes;       // otherwise the interpreter's own input
  int startError = 0;      // why the program could not be started, when not
};
// Runs a program found by findProgram, args[0] being its name as given.
// NotStarted: input.startError holds the host's error (a program it can't
// load, or no process or pipe to be had).
ChildResult runProgramWithInput(const std::string& hostProgram,
                                const std::vector<std::string>& args, ChildInput& input);
// Ends this process the way a child ended: with its exit code, or by the same
// signal that ended it.
[[noreturn]] void exitLikeChild(const ChildResult& result);

// --- DOS programs under DOSBox (qv-command) --------------------------------

// How qv-command would run a program that its search found: as a host
// program, or as a DOS program under DOSBox, which needs a DOSBox and the
// program and the current directory on drives that QVB_DRIVE_ maps.
enum class ProgramWay { Host, Dosbox, DosWithoutDosbox, DosOffDrive };
struct ProgramPlan {
  ProgramWay way = ProgramWay::Host;
  std::string dosbox;     // the DOSBox binary (found, for a DOS program)
  std::string program;    // Dosbox: the program's DOS path (D:\HATCH.EXE)
  std::string directory;  // Dosbox: the current directory's DOS path
  std::string problem;    // DosWithoutDosbox, DosOffDrive: what is missing
};
ProgramPlan planProgram(const std::string& hostProgram);

// Runs a DOS program (planned Dosbox) under DOSBox with the words after
// args[0] as its command tail and `input` as its standard input, and copies
// its console output to standard output when it has ended. The result is its
// exit code (0 to 255), or -1 with `failure` saying why it could not be run
// or gave no exit code.
int runDosProgram(const ProgramPlan& plan, const std::vector<std::string>& args, ChildInput& input,
                  std::string& failure);

// --- the command interpreter's own characters ------------------------------

// True when `text` holds a character that the command interpreter named by
// COMSPEC gives a meaning to (qv-command: "|", "<", ">"; cmd.exe: & | < > ^
// % " ( ) !, control bytes with the tab and DEL, and under a multi-byte code
// page every byte from 0x80 up, which may take the next byte into one
// character). Such a text never goes on a command line as it is.
bool holdsInterpreterSpecial(std::string_view text);

// Where a word stands: echoed in a pipe line (the days in "ECHO days |
// HATCH.EXE ..."), a program's word in that pipe line, or in a plain command.
enum class CommandContext { Echo, Pipe, Plain };
// Writes `word` escaped (on Windows, quoted when it holds a blank or a tab)
// so that the interpreter hands the program exactly `word` in that context,
// as one word. False when no escaping can make that exact.
bool escapeForInterpreter(std::string_view word, CommandContext context, std::string& escaped);

// --- console --------------------------------------------------------------

// Standard output, buffered; code page 437 bytes go out as they are when
// redirected and as UTF-8 on a UTF-8 terminal.
void writeOut(std::string_view text);
// The error stream; standard output is flushed first to keep the order.
void writeErr(std::string_view text);
void flushOut();
// ESC[2J ESC[H, only when standard output is a terminal.
void clearScreen();

// --- program start --------------------------------------------------------

// Opens the null device on each of standard input, output and error that is
// closed, so that no file opened later takes its place (HATCH would write
// its console text into it). Call before anything else is opened.
void guardStandardStreams();

// One run per directory: an exclusive lock on the current directory itself
// (no file is made for it), held until the program ends and not handed on
// to its children. Unavailable when the host can't lock it at all (a
// directory that can't be read, a file system without locks).
enum class DirectoryLock { Held, Busy, Unavailable };
DirectoryLock lockCurrentDirectory();

// --- program exit ---------------------------------------------------------

void atProgramExit(void (*handler)());
// Flushes the output and ends the program through the normal exit, so every
// registered handler runs.
[[noreturn]] void exitProgram(int status);

}  // namespace dos
