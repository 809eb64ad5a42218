// The host part of the console layer: what the portable part (console.cpp)
// needs from the host it runs on. console_posix.cpp and console_windows.cpp
// each define these, together with DoorInit, which binds the process's own
// screen and keyboard.
#pragma once

#include <cstdint>

// The default rendition of an ECMA-48 terminal: the modern form of light
// grey on black.
inline constexpr char kDefaultRendition[] = "\x1b[0m";

// Puts back the keyboard's and the screen's settings that DoorInit changed
// (terminal settings, console modes and colour attributes). Nothing when
// none were changed. Called at every end of the program.
void ConsoleHostRestore();

// The program's name, for messages on standard error.
const char* ConsoleHostProgramName();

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
