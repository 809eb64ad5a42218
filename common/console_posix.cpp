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
// names a terminal other than "dumb".
//
// Every end (normal, run-time error stop, end of key input, and the signals
// SIGINT, SIGTERM, SIGHUP and SIGQUIT) puts back the terminal's settings and
// its default rendition. So does a stop by Ctrl-Z, and the key mode is taken
// again when the program continues.

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "console_host.h"

namespace {

// The terminal settings to put back at the end, when the keyboard is one.
bool g_termios_saved = false;
struct termios g_saved_termios;
struct termios g_key_mode_termios;
volatile sig_atomic_t g_colors_for_signal = 0;

void WriteToStdout(const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or failing screen cannot be reported anywhere
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

int ReadFromStdin(int timeout_ms) {
  for (;;) {
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&pfd, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return kNoByteYet;
    unsigned char byte;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return kEndOfInput;  // end of file, or a terminal that hung up
  }
}

void EndProcess(int exit_code) {
  std::exit(exit_code);
}

void RestoreTerminalSettings() {
  if (g_termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}

// Runs on SIGINT, SIGTERM, SIGHUP and SIGQUIT: the terminal is put back and
// the signal then ends the program as it normally would. Only
// async-signal-safe calls here.
void OnTerminatingSignal(int signal_number) {
  RestoreTerminalSettings();
  if (g_colors_for_signal) {
    ssize_t ignored = write(STDOUT_FILENO, kDefaultRendition, sizeof kDefaultRendition - 1);
    (void)ignored;
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Ctrl-Z (SIGTSTP): the terminal is put back for the shell, the program
// stops, and when it continues the key mode is taken again.
void OnSuspend(int signal_number) {
  int saved_errno = errno;
  RestoreTerminalSettings();
  if (g_colors_for_signal) {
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
  tcsetattr(STDIN_FILENO, TCSANOW, &g_key_mode_termios);
  errno = saved_errno;
}

void EnterKeyMode() {
  if (tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) return;
  g_termios_saved = true;
  g_key_mode_termios = g_saved_termios;
  g_key_mode_termios.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  g_key_mode_termios.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  g_key_mode_termios.c_cc[VMIN] = 1;
  g_key_mode_termios.c_cc[VTIME] = 0;
  // TCSANOW keeps the keys typed ahead: they answer the next prompt.
  tcsetattr(STDIN_FILENO, TCSANOW, &g_key_mode_termios);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSuspend;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signal_number, &action, nullptr);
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
  RestoreTerminalSettings();
}

const char* ConsoleHostProgramName() {
  return program_invocation_short_name;
}

void DoorInit() {
  bool keyboard_is_tty = isatty(STDIN_FILENO) != 0;
  ConsoleIo io{WriteToStdout, ReadFromStdin, EndProcess, ColorsWanted(), keyboard_is_tty};
  ConsoleBind(io);
  g_colors_for_signal = io.colors ? 1 : 0;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  InstallSignalHandlers();
  if (keyboard_is_tty) EnterKeyMode();
}
