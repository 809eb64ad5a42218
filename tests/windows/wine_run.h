// A Windows program of the build run under Wine, in a pseudo-terminal or on
// pipes: the Wine of the tests (its own prefix, quiet, no display, no
// downloads).
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "pty_screen.h"

inline RunOptions UnderWine(const char* exe, const std::string& dir,
                            const std::vector<std::string>& args = {}) {
  RunOptions options;
  options.program = WINE_PATH;
  options.dir = dir;
  options.args = {exe};
  options.args.insert(options.args.end(), args.begin(), args.end());
  // Wine's names read as UTF-8, and no wait for a key at the end (the
  // console here is the test's terminal or a pipe).
  options.env = {"WINEPREFIX=" WINE_PREFIX_DIR,
                 "WINEDEBUG=-all",
                 "HOME=" WINE_PREFIX_DIR,
                 "WINEDLLOVERRIDES=mscoree,mshtml=",
                 "DISPLAY",
                 "WAYLAND_DISPLAY",
                 "LC_ALL=C.UTF-8",
                 "VANTREL_WAIT_AT_END=0"};
  return options;
}

// Wine's console switches the terminal to raw input a moment after the
// program has asked for its key mode; keys sent before that would be echoed
// and held back by the terminal itself. Waits (reading the output meanwhile)
// until it has.
inline bool WaitForRawInput(PtyProcess& process) {
  for (int waited_ms = 0; waited_ms < kWaitTimeoutMs; waited_ms += 50) {
    if ((TerminalSettings(process).c_lflag & ICANON) == 0) return true;
    PumpUntil(
        process, [] { return false; }, 50);
  }
  return false;
}
