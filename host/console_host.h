// The host part of the console layer: what the portable part (console.cpp)
// needs from the host it runs on. console_posix.cpp and console_windows.cpp
// each define these, together with DoorInit, which binds the process's own
// screen and keyboard.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

// The default rendition of an ECMA-48 terminal: the modern form of light
// grey on black.
inline constexpr char kDefaultRendition[] = "\x1b[0m";

// Puts back the keyboard's and the screen's settings that DoorInit changed
// (terminal settings, console modes and colour attributes). Nothing when
// none were changed. Called at every end of the program.
void ConsoleHostRestore();

// The program's name, for messages on standard error.
const char* ConsoleHostProgramName();

// Writes text to standard output or standard error (stdout or stderr) at
// once: the bytes as given, or, on a Windows console, the UTF-8 text as
// characters, shown rightly whatever the console's code page.
void ConsoleHostWriteStandard(std::FILE* stream, std::string_view text);

// Ends the process after the standard texts (StandardTextExit).
[[noreturn]] void ConsoleHostExitAfterText(int exit_code);

// Makes the C runtime's standard streams pass exactly the bytes given (no
// line-end translation). Nothing where they always do.
void ConsoleHostBinaryStreams();

// A screen whose colours are set by attributes rather than by ECMA-48
// sequences (a Windows console without virtual-terminal processing). When one
// is bound, colours and the screen clear go to it instead of into the byte
// stream; the text still goes through ConsoleIo::write_bytes.
struct ConsoleAttributeScreen {
  // Later text in these PC colours (background 0-7, foreground 0-15).
  void (*set_color)(uint8_t background, uint8_t foreground);
  // Clears the whole screen in the current colour, cursor top-left.
  void (*clear)();
};

// Binds an attribute screen after ConsoleBind (which unbinds it).
void ConsoleBindAttributeScreen(const ConsoleAttributeScreen& screen);

// --- Decisions the hosts take at the start ----------------------------------

// What a standard stream is connected to: a terminal (on Windows a console),
// a pipe or a socket (another program reads or writes it), or anything else:
// a file or a device such as /dev/null or NUL.
enum class StreamKind : uint8_t { kTerminal, kPipe, kFile };

// Whether the screen's bytes go to the keyboard's terminal as well as to
// standard output: when standard output was sent to a file while the keys
// come from a terminal (`convert07 > log.txt`), the operator would
// otherwise answer a question that is never shown. The file receives the
// same bytes as ever. A pipe's reader shows or keeps the bytes itself.
bool ScreenCopiedToTerminal(StreamKind keyboard, StreamKind screen);

// Whether a Windows program waits for a key before it ends, so that the
// window Windows opened for it stays readable: only when it is the only
// process in its console (the console was made for it, as for a double
// click in Explorer; a command prompt is a second process), and keys and
// screen are that console. The environment variable VANTREL_WAIT_AT_END
// (override; nullptr when unset) decides instead when it is "0" (never) or
// "1" (whenever keys and screen are the console).
bool WaitBeforeWindowCloses(unsigned console_processes, StreamKind keyboard, StreamKind screen,
                            const char* override);

// The line shown before that wait: the screens' words (ConsoleTexts).
std::string_view ConsoleWaitBeforeClosingText();
