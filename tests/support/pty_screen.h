// A terminal for the tests: a libvterm screen fed either from a byte buffer
// (console unit tests) or from a real program running in a pseudo-terminal
// (end-to-end tests), with plain queries on rows, cells, colours, the cursor
// and the current rendition.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

// --- The screen ---------------------------------------------------------------

// Colour of a cell or of the pen: an index into the terminal's 256-colour
// palette (0-15 for the 16 basic colours, 8-15 being the bright ones), or
// kDefaultColor for the terminal's default foreground or background.
inline constexpr int kDefaultColor = -1;

struct Cell {
  char32_t ch = 0;  // 0: nothing was written there since the last erase
  int fg = kDefaultColor;
  int bg = kDefaultColor;
  bool bold = false;
  bool blink = false;
};

// One row of the screen or of the scrollback, one Cell per column.
struct Line {
  std::vector<Cell> cells;
};

struct CursorPos {
  int row = 0;
  int col = 0;
};

// The current rendition: what the next character written would look like.
struct Pen {
  int fg = kDefaultColor;
  int bg = kDefaultColor;
  bool bold = false;
  bool blink = false;
};

// A libvterm terminal with its screen and the lines that scrolled off the
// top. Not copyable or movable (libvterm keeps a pointer to it).
struct TermScreen {
  TermScreen(int rows, int cols);
  ~TermScreen();
  TermScreen(const TermScreen&) = delete;
  TermScreen& operator=(const TermScreen&) = delete;

  int rows;
  int cols;
  VTerm* vt;
  VTermScreen* screen;
  std::vector<Line> scrollback;  // oldest first
};

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// Feeds bytes to the terminal as if a program had written them.
void FeedScreen(TermScreen& term, std::string_view bytes);

// Row `row` (0 = top) of the visible screen.
Line ScreenRow(const TermScreen& term, int row);
// The whole history: the scrolled-off lines, then the visible rows, with
// the empty rows at the bottom left out.
std::vector<Line> Transcript(const TermScreen& term);

// The text of a line: a blank for each cell nothing was written to, and the
// trailing such cells left out, so a blank that was written at the end of a
// line stays (" " for a line holding a single written space, "" for an
// empty one).
std::string LineText(const Line& line);
std::string RowText(const TermScreen& term, int row);
// The visible screen, one row per line, for failure messages.
std::string ScreenText(const TermScreen& term);
// The transcript's texts, one line each, for failure messages.
std::string TranscriptText(const TermScreen& term);

// One character per column of LineText: the colour of the cell as a
// hexadecimal palette index 0-f, '.' for the default colour, '+' for an
// index above 15. "(C)onvert" in green with a magenta C reads "252222222".
std::string ForegroundMap(const Line& line);
std::string BackgroundMap(const Line& line);

Cell CellAt(const TermScreen& term, int row, int col);
CursorPos Cursor(const TermScreen& term);
Pen CurrentPen(const TermScreen& term);

// First visible row whose text contains `text`, or -1.
int FindRow(const TermScreen& term, std::string_view text);
// First transcript line whose text equals `text` exactly, or -1.
int FindLine(const std::vector<Line>& lines, std::string_view text, int from = 0);

// --- A program in a pseudo-terminal ----------------------------------------------

// Generous guard against a hung program; never a measure of speed.
inline constexpr int kWaitTimeoutMs = 30000;

// The milliseconds from now to the deadline, 0 once it has passed: the
// timeout of the next wait.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

// A program to run, in a pseudo-terminal or on pipes.
struct RunOptions {
  std::string program;
  std::vector<std::string> args;  // after argv[0], which is the program
  std::string dir;                // working directory of the program
  // Environment: TERM=xterm-256color and PATH, the sanitizer settings of the
  // test's own environment, then these ("NAME=value"; a later entry for the
  // same name wins, "NAME" alone removes it).
  std::vector<std::string> env;
  int rows = kScreenRows;
  int cols = kScreenCols;
};

// A program running on the slave side of a pseudo-terminal whose master side
// feeds a TermScreen. The slave stays open here too, so the terminal's
// settings can be read after the program has ended. The destructor kills the
// program (by its pid) if it is still running.
struct PtyProcess {
  explicit PtyProcess(const RunOptions& options);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  TermScreen term;
  std::string output;  // every byte the program wrote to the terminal, in order
  pid_t pid = -1;
  int master = -1;
  int slave = -1;
  int pidfd = -1;
  struct termios initial_settings;  // the terminal's settings before the start
  bool ended = false;
  ExitInfo exit_info;
};

// Replays output into a fresh screen of the given size, one byte at a time,
// and calls `stop` after each byte; ends when it returns true. Shows states
// that the live screen has already left behind.
void ReplayOutput(std::string_view output, int rows, int cols,
                  const std::function<bool(const TermScreen&)>& stop);

// Types keys: the bytes go to the program as a terminal's keyboard sends
// them ("\r" for Enter, "\x03" for Ctrl-C, "\x1b[A" for cursor up).
void SendKeys(PtyProcess& process, std::string_view keys);

// Reads the program's output into the screen until `done` holds (checked
// after every piece of output and when the program ends) or the guard
// timeout passes. False on timeout.
bool PumpUntil(PtyProcess& process, const std::function<bool()>& done,
               int timeout_ms = kWaitTimeoutMs);

// Waits until `text` is shown somewhere in the transcript.
bool WaitForText(PtyProcess& process, std::string_view text, int timeout_ms = kWaitTimeoutMs);

// Waits for the program to end and reads all it wrote before. False when it
// did not end within the guard timeout.
bool WaitForExit(PtyProcess& process, int timeout_ms = kWaitTimeoutMs);

// Sends keys, then waits until the program has read every one of them and
// sits waiting for the next key with no deadline (blocked in read, or in
// poll/select without a timeout). Whatever the keys made the program write
// is on the screen when this returns true. Needs /proc/<pid>/io and
// /proc/<pid>/syscall of the program.
bool SendKeysAndWaitIdle(PtyProcess& process, std::string_view keys,
                         int timeout_ms = kWaitTimeoutMs);

// The pseudo-terminal's current settings (read through the slave side).
struct termios TerminalSettings(const PtyProcess& process);

// --- A program on pipes ------------------------------------------------------------

struct PipeRun {
  ExitInfo exit_info;
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  bool timed_out = false;
};

// Runs a program with `input` on a pipe as its standard input (closed after
// the bytes, so the program then sees the end of input); standard output and
// standard error are pipes too, collected apart. The size in `options` is
// not used.
PipeRun RunWithPipes(const RunOptions& options, std::string_view input);

// The same with /dev/null as standard input.
PipeRun RunWithNullInput(const RunOptions& options);
// The same with a file or a device as standard input ("/dev/zero"); a path
// that cannot be opened counts as timed out.
PipeRun RunWithInputFrom(const RunOptions& options, const char* path);
