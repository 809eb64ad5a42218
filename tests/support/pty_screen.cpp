/*
 * Runs test programs and renders what they write. TermScreen wraps a libvterm screen that turns
 * bytes into cells, scrollback lines and text. PtyProcess starts a program on a pseudo-terminal,
 * and Pump copies its output both into a raw byte log and onto that screen. RunOnPipes instead
 * feeds a program piped or file input and collects its stdout, stderr and exit status before a
 * deadline. In both paths the child's end is noticed through a pidfd polled beside its output.
 * SendKeysAndWaitIdle judges that keys were taken from the bytes read and the current system call
 * in /proc, then drains the terminal's buffers with a mark written to the slave side.
 */
#include "pty_screen.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// --- Screen ----------------------------------------------------------------------

constexpr int kRgbColor = -2;

// The default test depends on which side is asked, so callers must say whether this is the
// foreground. Indexed colours keep their index, and direct RGB colours become kRgbColor (-2).
int PaletteIndex(const VTermColor& color, bool foreground) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color)) return kDefaultColor;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color)) return kDefaultColor;
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return kRgbColor;
}

Cell CellOf(const VTermScreenCell& screen_cell) {
  Cell cell;
  // Only the first code point of a cell is kept. A value of 0 marks an empty cell, and
  // WrittenLength and LineText read it that way.
  cell.ch = screen_cell.chars[0];
  cell.fg = PaletteIndex(screen_cell.fg, true);
  cell.bg = PaletteIndex(screen_cell.bg, false);
  cell.bold = screen_cell.attrs.bold != 0;
  cell.blink = screen_cell.attrs.blink != 0;
  return cell;
}

// libvterm hands over each row as it scrolls off the top. The row is copied into the screen's
// scrollback so that Transcript can show the whole run.
int PushScrollbackLine(int cols, const VTermScreenCell* cells, void* user) {
  auto* term = static_cast<TermScreen*>(user);
  Line line;
  for (int col = 0; col < cols; ++col) line.cells.push_back(CellOf(cells[col]));
  term->scrollback.push_back(std::move(line));
  return 1;
}

// The initialisation is positional, so each entry must stay in the struct's field order; only the
// scrollback push is handled.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,             // damage
    nullptr,             // moverect
    nullptr,             // movecursor
    nullptr,             // settermprop
    nullptr,             // bell
    nullptr,             // resize
    PushScrollbackLine,  // sb_pushline
    nullptr,             // sb_popline
};

// Written cells in the line: up to and including the last one that holds a
// character.
size_t WrittenLength(const Line& line) {
  size_t length = line.cells.size();
  while (length > 0 && line.cells[length - 1].ch == 0) --length;
  return length;
}

char ColorCode(int color) {
  if (color == kDefaultColor) return '.';
  if (color == kRgbColor) return '#';
  // Indices 16 and above become '+' so that each cell stays one character wide. For example, 12
  // gives 'c' and 196 gives '+'.
  if (color > 15) return '+';
  return "0123456789abcdef"[color];
}

std::string ColorMap(const Line& line, bool foreground) {
  std::string map;
  size_t length = WrittenLength(line);
  for (size_t i = 0; i < length; ++i) {
    const Cell& cell = line.cells[i];
    // Empty cells inside the written length show as a space, which keeps the map aligned with
    // LineText.
    map += cell.ch == 0 ? ' ' : ColorCode(foreground ? cell.fg : cell.bg);
  }
  return map;
}

// Encodes one code point as UTF-8, picking the byte count by range. For example, U+00E9 becomes
// 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xc0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3f));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xe0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (ch & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (ch & 0x3f));
  }
}

// --- Processes ---------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

int OpenPidFd(pid_t pid) {
  // A pidfd turns readable once the process ends, which lets one poll wait for both output and
  // exit. The result is -1 on failure.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// The descriptors are non-blocking, so EAGAIN is expected. On EAGAIN or EINTR it waits up to a
// second for room and retries; any other error drops the rest.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        struct pollfd pfd = {fd, POLLOUT, 0};
        poll(&pfd, 1, 1000);
        continue;
      }
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// Reads what the master side holds now into `out`; false when nothing came.
bool ReadMaster(int master, std::string& out) {
  char buffer[4096];
  // The master is non-blocking, so an empty terminal returns here at once instead of blocking.
  ssize_t got = read(master, buffer, sizeof buffer);
  if (got <= 0) return false;
  out.append(buffer, static_cast<size_t>(got));
  return true;
}

// Marks the end of the output while the program writes nothing (it has ended,
// or it waits for a key): written to the slave by the harness, the mark
// reaches the master behind everything the program wrote, which may still be
// on its way through the terminal's buffers. Never shown on the screen.
constexpr std::string_view kDrainMark = "\x1b_vantrel-e2e-drain\x1b\\";

void TakeOutput(PtyProcess& process, std::string_view bytes) {
  process.output += bytes;
  FeedScreen(process.term, bytes);
}

// Reads the program's output up to the mark.
void DrainOutput(PtyProcess& process, Clock::time_point deadline) {
  // The mark travels the same path as the program's output, so it arrives after every byte already
  // written.
  WriteAll(process.slave, kDrainMark);
  std::string rest;
  for (;;) {
    size_t mark = rest.find(kDrainMark);
    if (mark != std::string::npos) {
      // The mark and anything read after it are cut off, so neither reaches the output log or the
      // screen.
      rest.resize(mark);
      break;
    }
    struct pollfd pfd = {process.master, POLLIN, 0};
    // If the deadline passes before the mark arrives, whatever was read so far is still taken.
    if (poll(&pfd, 1, MillisecondsLeft(deadline)) <= 0) break;
    ReadMaster(process.master, rest);
  }
  TakeOutput(process, rest);
}

void NoteExit(PtyProcess& process, Clock::time_point deadline) {
  // The child is reaped once its pidfd reports the end. The drain that follows collects output it
  // wrote before ending that had not yet reached the master.
  process.exit_info = ReapChild(process.pid);
  process.ended = true;
  DrainOutput(process, deadline);
}

// Pumps output until `done` holds. With `recheck_ms` >= 0, `done` is also
// checked that often when no output comes (for conditions outside the
// output, such as the program's state in /proc).
bool Pump(PtyProcess& process, const std::function<bool()>& done, int timeout_ms, int recheck_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // After NoteExit has drained, the loop runs once more, so `done` gets a last look at the final
    // output before an ended process gives up.
    if (done()) return true;
    if (process.ended) return false;
    int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    struct pollfd pfds[2] = {{process.master, POLLIN, 0}, {process.pidfd, POLLIN, 0}};
    // For example, a recheck of 2 ms with 5000 ms left waits 2 ms and then loops to call `done`
    // again. Without a recheck it waits the full remaining time.
    int wait_ms = recheck_ms >= 0 && recheck_ms < left ? recheck_ms : left;
    int ready = poll(pfds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) return false;
    // A timeout or EINTR simply loops, and the deadline test above ends the loop.
    if (ready <= 0) continue;
    if (pfds[0].revents & POLLIN) {
      std::string bytes;
      if (ReadMaster(process.master, bytes)) TakeOutput(process, bytes);
      // Pending output is taken before the exit event, so the end is noted only in a round where
      // the master has nothing ready.
      continue;
    }
    if (pfds[1].revents & POLLIN) NoteExit(process, deadline);
  }
}

// Total bytes the program has read so far ("rchar" of /proc/<pid>/io).
long long BytesRead(pid_t pid) {
  // rchar counts bytes from every read-like call, not only from the terminal. The result is -1
  // when the file cannot be read.
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// True when the program is blocked waiting for input with no deadline: in
// read(0, ...), or in poll/ppoll/select/pselect6 without a timeout.
bool WaitingWithoutDeadline(pid_t pid) {
  // The file holds the call number in decimal, then its arguments in hex, or "running". A line
  // with fewer than six arguments fails the loop below and gives false.
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(file >> first) || first == "running") return false;
  long number = std::strtol(first.c_str(), nullptr, 10);
  unsigned long long args[6] = {};
  for (auto& arg : args) {
    std::string word;
    if (!(file >> word)) return false;
    arg = std::strtoull(word.c_str(), nullptr, 16);
  }
  if (number == SYS_read) return args[0] == 0;
#ifdef SYS_poll
  // The timeout is an int in a 64-bit register, so the value is truncated before its sign is
  // tested; -1 means wait forever.
  if (number == SYS_poll) return static_cast<int32_t>(args[2]) < 0;
#endif
  // For ppoll, select and pselect6, a null timeout pointer (0) means there is no deadline.
  if (number == SYS_ppoll) return args[2] == 0;
#ifdef SYS_select
  if (number == SYS_select) return args[4] == 0;
#endif
  if (number == SYS_pselect6) return args[4] == 0;
  return false;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

int MillisecondsLeft(Clock::time_point deadline) {
  // The result is clamped at 0, so a passed deadline reads as 0; callers treat 0 as expired, and
  // poll(0) returns at once.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// --- Screen ------------------------------------------------------------------------

TermScreen::TermScreen(int rows_, int cols_) : rows(rows_), cols(cols_) {
  // libvterm keeps `this` for the scrollback callback, so the object must stay at its address for
  // the screen's whole life.
  vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  screen = vterm_obtain_screen(vt);
  vterm_screen_set_callbacks(screen, &kScreenCallbacks, this);
  vterm_screen_reset(screen, 1);
}

TermScreen::~TermScreen() {
  vterm_free(vt);
}

void FeedScreen(TermScreen& term, std::string_view bytes) {
  // libvterm's parser keeps its state between writes, so an escape sequence split across calls
  // still parses; ReplayOutput's byte-at-a-time feed depends on this.
  if (!bytes.empty()) vterm_input_write(term.vt, bytes.data(), bytes.size());
}

Line ScreenRow(const TermScreen& term, int row) {
  Line line;
  for (int col = 0; col < term.cols; ++col) line.cells.push_back(CellAt(term, row, col));
  return line;
}

std::vector<Line> Transcript(const TermScreen& term) {
  std::vector<Line> lines = term.scrollback;
  for (int row = 0; row < term.rows; ++row) lines.push_back(ScreenRow(term, row));
  // Trailing blank rows of the visible screen are dropped, but scrollback lines never are. For
  // example, 2 scrollback lines and a 25-row screen with text only on row 0 give 3 lines.
  while (lines.size() > term.scrollback.size() && WrittenLength(lines.back()) == 0) {
    lines.pop_back();
  }
  return lines;
}

std::string LineText(const Line& line) {
  std::string text;
  size_t length = WrittenLength(line);
  for (size_t i = 0; i < length; ++i) {
    char32_t ch = line.cells[i].ch;
    AppendUtf8(text, ch == 0 ? U' ' : ch);
  }
  return text;
}

std::string RowText(const TermScreen& term, int row) {
  return LineText(ScreenRow(term, row));
}

std::string ScreenText(const TermScreen& term) {
  std::string text;
  for (int row = 0; row < term.rows; ++row) text += RowText(term, row) + "\n";
  return text;
}

std::string TranscriptText(const TermScreen& term) {
  std::string text;
  for (const Line& line : Transcript(term)) text += LineText(line) + "\n";
  return text;
}

std::string ForegroundMap(const Line& line) {
  return ColorMap(line, true);
}
std::string BackgroundMap(const Line& line) {
  return ColorMap(line, false);
}

Cell CellAt(const TermScreen& term, int row, int col) {
  VTermScreenCell screen_cell;
  // The cell is zeroed first, so any field the call leaves untouched reads as empty.
  std::memset(&screen_cell, 0, sizeof screen_cell);
  vterm_screen_get_cell(term.screen, VTermPos{row, col}, &screen_cell);
  return CellOf(screen_cell);
}

CursorPos Cursor(const TermScreen& term) {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(term.vt), &pos);
  return CursorPos{pos.row, pos.col};
}

Pen CurrentPen(const TermScreen& term) {
  VTermState* state = vterm_obtain_state(term.vt);
  VTermValue value;
  Pen pen;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  pen.fg = PaletteIndex(value.color, true);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  pen.bg = PaletteIndex(value.color, false);
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value);
  pen.bold = value.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &value);
  pen.blink = value.boolean != 0;
  return pen;
}

int FindRow(const TermScreen& term, std::string_view text) {
  for (int row = 0; row < term.rows; ++row) {
    if (RowText(term, row).find(text) != std::string::npos) return row;
  }
  return -1;
}

int FindLine(const std::vector<Line>& lines, std::string_view text, int from) {
  // A negative `from` starts at 0. The whole line must match exactly, whereas FindRow accepts a
  // substring.
  for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < lines.size(); ++i) {
    if (LineText(lines[i]) == text) return static_cast<int>(i);
  }
  return -1;
}

// --- A program in a pseudo-terminal ----------------------------------------------

PtyProcess::PtyProcess(const RunOptions& options) : term(options.rows, options.cols) {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  // If openpty fails, no child is started.
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
  // Close-on-exec keeps both ends from leaking into programs exec'd later. The master is made
  // non-blocking for ReadMaster.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  SetNonBlocking(master);
  // Keeps the terminal's settings as they were before the program starts.
  tcgetattr(slave, &initial_settings);

  ChildLaunch launch;
  launch.argv = {options.program};
  launch.argv.insert(launch.argv.end(), options.args.begin(), options.args.end());
  launch.env = TestEnvironment(options.env);
  launch.dir = options.dir;
  launch.terminal = slave;
  pid = StartChild(launch);
  if (pid > 0) pidfd = OpenPidFd(pid);
}

PtyProcess::~PtyProcess() {
  // A program still running is killed and reaped so that it does not outlive the test.
  if (pid > 0 && !ended) {
    kill(pid, SIGKILL);
    ReapChild(pid);
  }
  if (pidfd >= 0) close(pidfd);
  if (master >= 0) close(master);
  // The slave stays open until now because DrainOutput writes its mark to it and TerminalSettings
  // reads it.
  if (slave >= 0) close(slave);
}

void ReplayOutput(std::string_view output, int rows, int cols,
                  const std::function<bool(const TermScreen&)>& stop) {
  TermScreen term(rows, cols);
  // Feeding one byte at a time and checking `stop` after each finds the first byte at which the
  // screen reaches a wanted state.
  for (size_t i = 0; i < output.size(); ++i) {
    FeedScreen(term, output.substr(i, 1));
    if (stop(term)) return;
  }
}

void SendKeys(PtyProcess& process, std::string_view keys) {
  WriteAll(process.master, keys);
}

bool PumpUntil(PtyProcess& process, const std::function<bool()>& done, int timeout_ms) {
  return Pump(process, done, timeout_ms, -1);
}

bool WaitForText(PtyProcess& process, std::string_view text, int timeout_ms) {
  return PumpUntil(
      process, [&] { return TranscriptText(process.term).find(text) != std::string::npos; },
      timeout_ms);
}

bool WaitForExit(PtyProcess& process, int timeout_ms) {
  // Returns at once if the end was already noted. Otherwise it pumps until NoteExit sets `ended`.
  return process.ended || Pump(
                              process, [&] { return process.ended; }, timeout_ms, -1);
}

bool SendKeysAndWaitIdle(PtyProcess& process, std::string_view keys, int timeout_ms) {
  if (process.ended) return false;
  long long before = BytesRead(process.pid);
  std::ifstream syscall_file("/proc/" + std::to_string(process.pid) + "/syscall");
  std::string probe;
  // The probe fails loudly when /proc cannot be read, which reading a program's syscall file may
  // need ptrace access to allow, rather than letting the wait time out.
  if (before < 0 || !(syscall_file >> probe)) {
    std::fprintf(stderr, "cannot read /proc/%d/io or /proc/%d/syscall: %s\n",
                 static_cast<int>(process.pid), static_cast<int>(process.pid),
                 std::strerror(errno));
    return false;
  }
  // For example, an rchar of 120 before sending "cy" gives a wanted total of 122.
  long long wanted = before + static_cast<long long>(keys.size());
  SendKeys(process, keys);
  // Idleness shows only in /proc and not in the output, so it is rechecked every 2 ms.
  constexpr int kRecheckMs = 2;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool idle = Pump(
      process,
      [&] {
        return !process.ended && BytesRead(process.pid) >= wanted &&
               WaitingWithoutDeadline(process.pid);
      },
      timeout_ms, kRecheckMs);
  // Draining after idle puts the output written in answer to the keys on the screen before this
  // returns.
  if (idle) DrainOutput(process, deadline);
  return idle;
}

struct termios TerminalSettings(const PtyProcess& process) {
  struct termios settings;
  std::memset(&settings, 0, sizeof settings);
  // Reads the slave, the program's own terminal, so the result shows any modes the program set.
  tcgetattr(process.slave, &settings);
  return settings;
}

// --- A program on pipes ------------------------------------------------------------

namespace {

// input_path: the file or device on standard input; nullptr for a pipe
// that carries `input`.
PipeRun RunOnPipes(const RunOptions& options, std::string_view input, const char* input_path,
                   int timeout_ms) {
  PipeRun run;
  // A program that ends without reading its input must not kill the test
  // with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const bool from_path = input_path != nullptr;
  const int input_file = from_path ? open(input_path, O_RDONLY | O_CLOEXEC) : -1;
  if (from_path && input_file < 0) {
    // A missing input file is reported as timed_out, and no child is started.
    run.timed_out = true;
    return run;
  }
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    // A failed pipe is also reported as timed_out, and no child is started.
    run.timed_out = true;
    return run;
  }
  ChildLaunch launch;
  launch.argv = {options.program};
  launch.argv.insert(launch.argv.end(), options.args.begin(), options.args.end());
  launch.env = TestEnvironment(options.env);
  launch.dir = options.dir;
  launch.stdin_fd = from_path ? input_file : in_pipe[0];
  launch.stdout_fd = out_pipe[1];
  launch.stderr_fd = err_pipe[1];
  pid_t pid = StartChild(launch);
  // The parent closes the child's ends. Otherwise the read ends would never see end of file once
  // the child closes stdout and stderr.
  close(in_pipe[0]);
  if (from_path) close(input_file);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Non-blocking input lets a large input go in pieces while stdout and stderr keep being read. A
  // child that writes before it reads cannot then stall both sides.
  SetNonBlocking(in_pipe[1]);
  int pidfd = OpenPidFd(pid);

  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int to_child = in_pipe[1];
  // With a file as input, or with no input, the pipe's write end is closed at once so the child
  // sees end of input.
  if (from_path || input.empty()) {
    close(to_child);
    to_child = -1;
  }
  bool out_open = true, err_open = true, exited = false;
  // Runs until both outputs reach end of file and the exit has been seen, so output written just
  // before the exit is still collected.
  while (out_open || err_open || !exited) {
    int left = MillisecondsLeft(deadline);
    if (left == 0) {
      kill(pid, SIGKILL);
      run.timed_out = true;
      break;
    }
    // Entries that are closed or finished are set to -1, which poll ignores.
    struct pollfd pfds[4] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                             {err_open ? err_pipe[0] : -1, POLLIN, 0},
                             {exited ? -1 : pidfd, POLLIN, 0},
                             {to_child, POLLOUT, 0}};
    if (poll(pfds, 4, left) < 0 && errno != EINTR) break;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts as well: a closed pipe with no data left reads 0, which marks that stream
      // as closed.
      if (pfds[i].revents & (POLLIN | POLLHUP)) {
        ssize_t got = read(pfds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(got));
        } else {
          (i == 0 ? out_open : err_open) = false;
        }
      }
    }
    if (pfds[2].revents & POLLIN) exited = true;
    if (to_child >= 0 && (pfds[3].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // A partial write advances the input. A hard error drops the rest, and empty input closes
      // the pipe so the child sees end of input.
      ssize_t written = write(to_child, input.data(), input.size());
      if (written > 0) input.remove_prefix(static_cast<size_t>(written));
      if (written < 0 && errno != EAGAIN && errno != EINTR) input = {};
      if (input.empty()) {
        close(to_child);
        to_child = -1;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (pidfd >= 0) close(pidfd);
  // The child is reaped in every case, including after a SIGKILL on timeout.
  run.exit_info = ReapChild(pid);
  return run;
}

}  // namespace

PipeRun RunWithPipes(const RunOptions& options, std::string_view input) {
  // An empty input closes the child's standard input at once, just as /dev/null would give an
  // immediate end.
  return RunOnPipes(options, input, nullptr, kWaitTimeoutMs);
}

PipeRun RunWithNullInput(const RunOptions& options) {
  return RunOnPipes(options, {}, "/dev/null", kWaitTimeoutMs);
}

PipeRun RunWithInputFrom(const RunOptions& options, const char* path) {
  return RunOnPipes(options, {}, path, kWaitTimeoutMs);
}
