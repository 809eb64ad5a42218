// What the memory console wrote, shown as a terminal shows it.

#include "memory_console.h"
#include "pty_screen.h"

namespace {

// The terminal's output processing turns a bare line feed into CR LF.
std::string AsTerminalShowsIt(const std::string& bytes) {
  std::string shown;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) shown += '\r';
    shown += bytes[i];
  }
  return shown;
}

}  // namespace

std::unique_ptr<TermScreen> ShowWrittenOnScreen() {
  auto screen = std::make_unique<TermScreen>(kScreenRows, kScreenCols);
  FeedScreen(*screen, AsTerminalShowsIt(g_console_written));
  return screen;
}
