// The console bound to memory, for every test that drives the console layer
// or code that writes to it (also on Windows): what it writes is kept as
// bytes and shown on a libvterm screen on request (Linux only:
// memory_console_screen.cpp); its keys come from a queue.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "file_error.h"

struct TermScreen;

// Everything the console wrote since it was bound.
extern std::string g_console_written;
// The keys still to be read. kNoByteYet entries are pauses: nothing arrives
// within a timed wait. When the queue is empty a timed wait sees nothing and
// a blocking read sees the end of input.
extern std::deque<int> g_console_keys;
// The pending file error the console is bound to, as a run's: tests store
// failures in it and pass it where the code under test stores them.
extern PendingFileError g_console_errors;
// A key-queue entry that makes a file error (5, "delete of PLAYER1.MIL")
// pending while a key is awaited.
inline constexpr int kFailFileOperation = -100;

// Thrown where the program would end; a test that does not expect the end
// fails with it.
struct ProgramEnded {
  int exit_code;
};

// Binds the console to memory and to g_console_errors, empties the screen
// and the key queue, and starts g_console_errors afresh.
void BindMemoryConsole(bool colors, bool keyboard_is_tty);
// The same, with the console asking `errors` (a run's own, as DoorInit
// gives it) for the pending error in place of g_console_errors.
void BindMemoryConsole(bool colors, bool keyboard_is_tty, PendingFileError& errors);
void TypeKeys(std::string_view keys);

// The exit code the operation ended the program with, or -1 when it returned.
int ExitCodeOf(const std::function<void()>& operation);

// A screen showing what the console wrote, as a terminal shows it (a bare
// line feed of plain output starts a new line).
std::unique_ptr<TermScreen> ShowWrittenOnScreen();
