/*
 * Stands in for the console's input and output with memory. Binding hands ConsoleBind three
 * callbacks: one appends output to g_console_written, one serves keys from g_console_keys, and one
 * turns the program's end into a thrown ProgramEnded, which ExitCodeOf catches. Binding empties
 * both buffers, so keys must be typed after it.
 */
#include "memory_console.h"

#include "console.h"
#include "console_texts.h"

std::string g_console_written;
std::deque<int> g_console_keys;
PendingFileError g_console_errors;

namespace {

void WriteToMemory(const char* data, size_t size) {
  g_console_written.append(data, size);
}

int ReadFromMemory(int timeout_ms) {
  // All fail markers at the head of the queue are used up in a single read, each storing the error
  // once, and the real key behind them is still returned by that same read.
  while (!g_console_keys.empty() && g_console_keys.front() == kFailFileOperation) {
    g_console_keys.pop_front();
    g_console_errors.Store(DosResult::OfCode(5), "delete of PLAYER1.MIL");
  }
  if (g_console_keys.empty()) return timeout_ms < 0 ? kEndOfInput : kNoByteYet;
  int byte = g_console_keys.front();
  g_console_keys.pop_front();
  return byte;
}

void ThrowProgramEnded(int exit_code) {
  throw ProgramEnded{exit_code};
}

}  // namespace

void BindMemoryConsole(bool colors, bool keyboard_is_tty) {
  // Starts the shared error afresh so that a failure stored by an earlier test is not still
  // pending.
  g_console_errors = PendingFileError();
  BindMemoryConsole(colors, keyboard_is_tty, g_console_errors);
}

void BindMemoryConsole(bool colors, bool keyboard_is_tty, PendingFileError& errors) {
  g_console_written.clear();
  g_console_keys.clear();
  UseConsoleTexts();
  ConsoleBind({WriteToMemory, ReadFromMemory, ThrowProgramEnded, colors, keyboard_is_tty}, errors);
}

void TypeKeys(std::string_view keys) {
  // Going through unsigned char keeps bytes above 0x7f positive, so they never match negative
  // markers such as kFailFileOperation.
  for (char key : keys) g_console_keys.push_back(static_cast<unsigned char>(key));
}

int ExitCodeOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const ProgramEnded& ended) {
    return ended.exit_code;
  }
  return -1;
}
