// The console layer: coloured text on the local screen, keys from the local
// keyboard, the plain standard-output lines, two file tests, a number
// formatter.
//
// The run's pending file error (file_error.h) decides what output does. A
// failed file operation stores it and the run goes on; from then on the two
// kinds of text output differ:
//  - the console's text (DoorWriteOrStop, DoorWriteLnOrStop,
//    DoorNewLineOrStop, DoorPause) stops the program with the run-time error
//    report instead of writing: what a screen shows through it is shown only
//    while everything before it went through;
//  - plain output (PlainWriteIfNoError, PlainWriteLnIfNoError) is dropped
//    and the run goes on to its next console text: blank lines and a line
//    that may be left out without losing the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "exit_codes.h"
#include "file_error.h"

// The 16 PC text colours.
enum PcColor : uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

// Console operations. The texts they write are shown as ShownText gives
// them. DoorInit binds the process's terminal and the run's pending file
// error, which the run keeps for its whole life.
void DoorInit(PendingFileError& errors);
// Text is always on black, never blinking.
void DoorSetColor(uint8_t foreground);
void DoorClearScreen();
// Each stops the program with the run-time error report where a file error
// is pending, before it writes anything.
void DoorNewLineOrStop();
void DoorWriteOrStop(uint8_t foreground, std::string_view text);
void DoorWriteLnOrStop(uint8_t foreground, std::string_view text);
uint8_t DoorReadKey();
void DoorPause(std::string_view text, uint8_t foreground);
// Digits grouped in threes with commas ("14,592"); wide enough for file
// sizes.
std::string DoorNumberText(int64_t number);

// The text as the screen shows it: a name, a path or a process name from the
// system may hold bytes that a terminal takes for commands (an escape
// sequence that clears the screen or sets the window's title). Each byte
// below 0x20, 0x7F, each C1 control character (U+0080 to U+009F, the bytes
// C2 80 to C2 9F) and each byte that is not part of a valid UTF-8 character
// appears as a visible escape, "\x1B"; everything else, letters of any
// script included ("Données", "Игра"), passes unchanged. Every text the
// console writes goes through it (the console adds its own line ends after),
// so does the text of the command line's errors.
std::string ShownText(std::string_view text);

// Plain standard output: no colour of its own, never stops the program, and
// dropped silently while a file error is pending. Written at once.
void PlainWriteIfNoError(std::string_view text);
void PlainWriteLnIfNoError(std::string_view text);

// Text on standard output or standard error outside the door's screen (the
// command line's usage error, help and version): exactly the given bytes on
// every host, also before DoorInit.
void StandardOutputText(std::string_view text);
void StandardErrorText(std::string_view text);
// The end after such text, before DoorInit: on Windows, in a console window
// of its own (a shortcut that names a missing folder), after the same wait
// for a key as at the end of a run.
[[noreturn]] void StandardTextExit(int exit_code);

// The normal end of a program: colour back to light grey on black, terminal
// restored, exit code returned to the operating system.
[[noreturn]] void DoorExit(int exit_code);

// Reports that a run-time error stop must not lose (the converted files
// that could not keep what the old file carried): when the program stops
// with the run-time error report, write_reports runs first and writes them
// through the console operations, which do not stop the program while it
// runs; the report follows as the last line. It runs at most once; nullptr
// (the start) writes nothing.
void ConsoleSetBeforeRuntimeErrorReport(std::function<void()> write_reports);

// The words of the console layer's own texts for the operator, which the
// screens supply (ConsoleSetTexts); the console layer decides only when each
// is shown.
struct ConsoleTexts {
  // The run-time error report's line, without its line end, from the file
  // error's code, the place recorded with it (empty when none was) and the
  // reason.
  std::string (*runtime_error_report)(int code, std::string_view place, FileCondition reason);
  // The advice a reason brings, on the line before the report; empty for
  // most reasons, whose advice the manual gives by the code.
  std::string_view (*runtime_error_advice)(FileCondition reason);
  // The line before the wait for a key that keeps a console window Windows
  // opened for the program from closing at the end (WaitBeforeWindowCloses).
  std::string_view wait_before_closing;
};

// Sets the words before the first text that needs them; they are kept
// across bindings (ConsoleBind). Until then there are none: a run-time error
// stop ends with its exit code alone, and the wait before a window closes
// shows an empty line.
void ConsoleSetTexts(const ConsoleTexts& texts);

// --- The host seam -------------------------------------------------------
// Where the console's bytes go and where its keys come from. DoorInit binds
// the process's terminal or standard streams; tests bind an in-memory screen
// and keyboard instead.
inline constexpr int kNoByteYet = -1;   // nothing arrived within the wait
inline constexpr int kEndOfInput = -2;  // the keyboard input has ended
// NUL bytes in a row after which a keyboard that is no terminal counts as
// ended, as at kEndOfInput: a pipe or a file of keys holds what was typed,
// while a device such as /dev/zero, or a file whose end is a run of zeros,
// would never give a key. A terminal sends a NUL only for a key pressed
// (Ctrl-Space, Ctrl-@); there NULs are skipped however many come.
inline constexpr int kNulBytesThatEndKeyInput = 1024;
// The program was stopped (Ctrl-Z) while it waited for a key and now runs
// again in the foreground of its terminal, where the shell has written its
// own lines in the meantime: the line that waits for the key is shown again.
inline constexpr int kResumed = -3;

struct ConsoleIo {
  // Writes all bytes to the screen.
  void (*write_bytes)(const char* data, size_t size);
  // Returns the next input byte (0-255); waits up to timeout_ms (-1: for
  // ever) and gives kNoByteYet when nothing came, kEndOfInput at the end,
  // kResumed after a stop and continue during the wait.
  int (*read_byte)(int timeout_ms);
  // Ends the process (or, in tests, unwinds) with an exit code; must not
  // return.
  void (*end_process)(int exit_code);
  bool colors;           // write ECMA-48 colour and screen sequences
  bool keyboard_is_tty;  // key input comes from a terminal (escape sequences)
};

// Binds the console to the given host seam and the run's pending file error
// (kept by reference: it must outlive the binding), and starts its state
// afresh: nothing noted under the last binding stays (colour, line, key
// decoder, the screen set for a wait, the reports before a run-time error
// report); the texts (ConsoleSetTexts) do. Used by DoorInit and by tests.
void ConsoleBind(const ConsoleIo& io, PendingFileError& errors);

// What is shown again when the program continues after a stop (Ctrl-Z and
// `fg`) while it waits for a key. By default (empty) the line that waits
// is written again under the shell's lines. A flow whose whole screen waits
// for the key, such as a menu, passes the routine that draws that screen for
// the length of that wait, and passes nullptr again after it.
void ConsoleSetResumeScreen(std::function<void()> show_again);
