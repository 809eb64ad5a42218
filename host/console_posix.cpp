// The console layer's host part on Linux: the process's terminal, or its
// pipes and files.
//
// Keyboard: on a terminal the input is switched to non-canonical, no-echo
// mode for the run; Ctrl-C still interrupts. The keys come byte by byte from
// standard input, a terminal's escape sequences included (console.cpp
// decodes them).
//
// Screen: the bytes go to standard output, unbuffered. Colours are wanted
// when standard output is a terminal, NO_COLOR is unset or empty, and TERM
// names a terminal other than "dumb". Standard output sent to a file (or to
// a device such as /dev/null) while the keys come from a terminal: the same
// bytes go to that terminal too (/dev/tty), so that the operator sees what
// is asked; the file gets them as it always did.
//
// Every end (normal, run-time error stop, end of key input, and every
// catchable signal that ends the program: SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// a crash such as SIGSEGV or SIGABRT, SIGUSR1, SIGALRM and the others) puts
// back the terminal's settings and its default rendition, and discards the
// keys typed ahead that the program has not read, so that they do not reach
// the shell as a command, and removes the run lock's file (the file layer's
// DosReleaseRunLockAtSignal). The signal then ends the program by its default
// action (the shell shows 128 + n; a crash leaves its core file where the
// system keeps them), after the handler that was there before, if any, has
// run: a sanitizer's handler writes its report there. The handlers run on an
// alternate stack, so that a stack overflow is caught too. SIGPIPE and
// SIGXFSZ are ignored instead: a closed screen pipe or a file-size limit
// shows as a failing write. (Keys typed
// before a question is shown stay for it: the key mode is entered without a
// flush.) A signal that was ignored when the program started (nohup's
// SIGHUP, or SIGINT for a job started with '&') stays ignored. A stop by
// Ctrl-Z puts the settings back too, keeping the keys; when the program
// continues, the key mode is taken again and, if it was waiting for a key,
// the console shows the waiting line again (kResumed).
//
// A terminal that goes away while the program waits (the window closed, the
// ssh session lost) ends the program as a hangup, as SIGHUP does: the program
// dies by SIGHUP, which a shell reports as 129. The kernel signals only the
// session's leader; a program started from a shell learns of the hangup from
// its read, which gives the end of file (or EIO) on a terminal that hung up.
// A pipe or a file that ends is the end of the key input instead.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "console.h"
#include "console_host.h"
#include "dos_file.h"

namespace {

// The terminal's state for the run, as DoorInit sets it up; read by the
// signal handlers too.
struct TerminalState {
  bool keyboard_is_tty = false;
  // The settings to put back at the end, when the keyboard is a terminal.
  std::optional<struct termios> saved_settings{};
  struct termios key_mode_settings {};
  volatile sig_atomic_t colors_for_signal = 0;
  // Keys and screen are both the terminal: the waiting line can be shown
  // again after a stop.
  volatile sig_atomic_t redraw_after_stop = 0;
  // Set when the program has continued after a stop, in the foreground of
  // its terminal; the wait for a key then returns kResumed.
  volatile sig_atomic_t resumed = 0;
  // The keyboard's terminal, open for writing, when the screen's bytes are
  // copied there (ScreenCopiedToTerminal); -1 otherwise.
  int terminal_copy = -1;
  // The handlers that were there before this layer's own, by signal (a
  // sanitizer's, for instance); SIG_DFL where there was none.
  struct sigaction previous_actions[NSIG] {};
};

TerminalState g_terminal;

// The stack the handlers run on when the program's own stack cannot take
// them (a crash by stack overflow). Kept when one is set up already (a
// sanitizer's). Memory lent to the kernel for the whole process, not state.
alignas(16) char g_alternate_stack[64 * 1024];

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or failing screen cannot be reported anywhere
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void WriteToStdout(const char* data, size_t size) {
  WriteAll(STDOUT_FILENO, data, size);
  if (g_terminal.terminal_copy >= 0) WriteAll(g_terminal.terminal_copy, data, size);
}

StreamKind KindOf(int fd) {
  if (isatty(fd)) return StreamKind::kTerminal;
  struct stat st;
  if (fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    return StreamKind::kPipe;
  }
  return StreamKind::kFile;
}

// The terminal the keys come from, opened for writing, or -1: /dev/tty when
// the keyboard is the controlling terminal of the program's session (as at
// a shell's prompt), else the keyboard's terminal by its name.
int OpenKeyboardTerminal() {
  if (tcgetsid(STDIN_FILENO) == getsid(0)) {
    return open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  const char* name = ttyname(STDIN_FILENO);
  return name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
}

void EndProcess(int exit_code) {
  std::exit(exit_code);
}

// Puts back the settings the terminal had before the key mode.
void RestoreTerminalSettings() {
  if (g_terminal.saved_settings) tcsetattr(STDIN_FILENO, TCSANOW, &*g_terminal.saved_settings);
}

// At an end: the settings back, and the keys typed ahead that the program
// has not read are thrown away (tcflush does not wait for the output).
void RestoreTerminalForTheShell() {
  RestoreTerminalSettings();
  if (g_terminal.saved_settings) tcflush(STDIN_FILENO, TCIFLUSH);
}

// Hands the signal to the handler that was there before, if it was a
// function. A sanitizer's writes its report there and ends the program.
void OnTerminatingSignal(int signal_number, siginfo_t* info, void* context);
void ChainToPreviousHandler(int signal_number, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_terminal.previous_actions[signal_number];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr && previous.sa_sigaction != OnTerminatingSignal) {
      previous.sa_sigaction(signal_number, info, context);
    }
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
      previous.sa_handler != nullptr) {
    previous.sa_handler(signal_number);
  }
}

// Ends the program by the signal's default action: the status a shell shows
// as 128 + n, with a core file where the signal makes one.
[[noreturn]] void DieBySignal(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t this_signal;
  sigemptyset(&this_signal);
  sigaddset(&this_signal, signal_number);
  sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // not reached: the signal ends the process
}

// The terminal back for the shell: its settings, the keys not read thrown
// away, the default rendition. Only async-signal-safe calls.
void PutTerminalBack() {
  RestoreTerminalForTheShell();
  if (g_terminal.colors_for_signal) {
    ssize_t ignored = write(STDOUT_FILENO, kDefaultRendition, sizeof kDefaultRendition - 1);
    (void)ignored;
  }
}

// Runs on every catchable signal that would end the program, a crash
// included: the terminal is put back and the run lock's file removed, then
// the handler that was there before
// runs, then the signal ends the program as it normally would. On the
// alternate stack, with only async-signal-safe calls.
void OnTerminatingSignal(int signal_number, siginfo_t* info, void* context) {
  PutTerminalBack();
  DosReleaseRunLockAtSignal();
  ChainToPreviousHandler(signal_number, info, context);
  DieBySignal(signal_number);
}
// True when a read from the keyboard terminal that gave `got` (and
// read_errno) shows that the terminal has gone: the end of file in key mode
// (where a read waits for at least one byte, so it ends only when the
// terminal hung up), or EIO (the terminal hung up, or its session ended and
// left the program behind).
bool TerminalHungUp(ssize_t got, int read_errno) {
  return got == 0 ? g_terminal.saved_settings.has_value() : read_errno == EIO;
}

// Waits for a byte and reads it. Called with Ctrl-Z held back (blocked),
// which ppoll lets in only while it waits: a stop that came earlier, while
// the program was writing, is seen here by its flag; one that comes during
// the wait ends the wait; none falls between the test of the flag and the
// wait.
int WaitAndRead(int timeout_ms, const sigset_t* mask_during_wait) {
  for (;;) {
    if (g_terminal.resumed) {
      g_terminal.resumed = 0;
      return kResumed;
    }
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    struct timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int ready = ppoll(&pfd, 1, timeout_ms < 0 ? nullptr : &timeout, mask_during_wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return kNoByteYet;
    unsigned char byte;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    if (g_terminal.keyboard_is_tty && TerminalHungUp(got, errno)) {
      PutTerminalBack();
      DosReleaseRunLockAtSignal();
      DieBySignal(SIGHUP);
    }
    return kEndOfInput;  // end of file, or a failing read of a pipe or a file
  }
}

// Outside this call Ctrl-Z is let in at once, so it stops the program
// wherever it is.
int ReadFromStdin(int timeout_ms) {
  sigset_t stop_signal, mask_during_wait;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop_signal, &mask_during_wait);
  int result = WaitAndRead(timeout_ms, &mask_during_wait);
  sigprocmask(SIG_SETMASK, &mask_during_wait, nullptr);
  return result;
}

// Ctrl-Z (SIGTSTP): the terminal is put back for the shell, the program
// stops, and when it continues the key mode is taken again.
void OnSuspend(int signal_number) {
  int saved_errno = errno;
  RestoreTerminalSettings();
  if (g_terminal.colors_for_signal) {
    ssize_t ignored = write(STDOUT_FILENO, kDefaultRendition, sizeof kDefaultRendition - 1);
    (void)ignored;
  }
  struct sigaction suspend_action;
  sigaction(signal_number, nullptr, &suspend_action);
  signal(signal_number, SIG_DFL);
  sigset_t stop_signal;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
  raise(signal_number);  // stops here until SIGCONT
  sigaction(signal_number, &suspend_action, nullptr);
  // In the background this stops the program again (SIGTTOU) until `fg`.
  tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal.key_mode_settings);
  if (g_terminal.redraw_after_stop && tcgetpgrp(STDIN_FILENO) == getpgrp()) g_terminal.resumed = 1;
  errno = saved_errno;
}

// True when the signal was ignored as the program started: nohup sets
// SIGHUP aside, a shell without job control SIGINT and SIGQUIT for a job it
// starts with '&'. Such a signal stays ignored, as the operator asked.
bool IgnoredAtStart(int signal_number) {
  struct sigaction current;
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void EnterKeyMode() {
  struct termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
  g_terminal.saved_settings = settings;
  g_terminal.key_mode_settings = settings;
  g_terminal.key_mode_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  g_terminal.key_mode_settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  g_terminal.key_mode_settings.c_cc[VMIN] = 1;
  g_terminal.key_mode_settings.c_cc[VTIME] = 0;
  // TCSANOW keeps the keys typed ahead: they answer the next prompt.
  tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal.key_mode_settings);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSuspend;
  sigemptyset(&action.sa_mask);
  if (!IgnoredAtStart(SIGTSTP)) sigaction(SIGTSTP, &action, nullptr);
}

// The signals whose default action ends the program and that a handler may
// catch: the keyboard's and the terminal's (Ctrl-C, Ctrl-\\, a hangup), kill's
// default, the crashes (a bad address, an illegal instruction, a division
// by zero, abort()), the timers and the user signals, and the real-time
// signals.
std::vector<int> TerminatingSignals() {
  std::vector<int> signals = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,   SIGFPE,
                              SIGILL,    SIGABRT, SIGTRAP, SIGSYS,  SIGUSR1, SIGUSR2,  SIGALRM,
                              SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGSTKFLT};
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
  return signals;
}

// Sets up the alternate signal stack, unless there is one already.
void UseAlternateStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack = {};
  stack.ss_sp = g_alternate_stack;
  stack.ss_size = sizeof g_alternate_stack;
  sigaltstack(&stack, nullptr);
}

void InstallSignalHandlers() {
  UseAlternateStack();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnTerminatingSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal_number : TerminatingSignals()) {
    if (IgnoredAtStart(signal_number)) continue;
    sigaction(signal_number, &action, &g_terminal.previous_actions[signal_number]);
  }
  // A file-size limit shows as a failing write (a full disk), and a closed
  // screen pipe must not kill a conversion half way.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

bool ColorsWanted() {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && no_color[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

void ConsoleHostRestore() {
  RestoreTerminalForTheShell();
}

const char* ConsoleHostProgramName() {
  return program_invocation_short_name;
}

void ConsoleHostWriteStandard(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void ConsoleHostExitAfterText(int exit_code) {
  std::exit(exit_code);
}

void ConsoleHostBinaryStreams() {}

void DoorInit(PendingFileError& errors) {
  bool keyboard_is_tty = isatty(STDIN_FILENO) != 0;
  g_terminal = TerminalState{};
  g_terminal.keyboard_is_tty = keyboard_is_tty;
  ConsoleIo io{WriteToStdout, ReadFromStdin, EndProcess, ColorsWanted(), keyboard_is_tty};
  ConsoleBind(io, errors);
  if (ScreenCopiedToTerminal(KindOf(STDIN_FILENO), KindOf(STDOUT_FILENO))) {
    g_terminal.terminal_copy = OpenKeyboardTerminal();
  }
  g_terminal.colors_for_signal = io.colors ? 1 : 0;
  g_terminal.redraw_after_stop = keyboard_is_tty && isatty(STDOUT_FILENO) ? 1 : 0;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  InstallSignalHandlers();
  if (keyboard_is_tty) EnterKeyMode();
}
