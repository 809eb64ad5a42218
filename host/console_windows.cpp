// The console layer's host part on Windows: the process's console, or its
// pipes and files.
//
// Keyboard: on a console the keys come from the console input API, one key
// event at a time: a key that gives a character returns it; function,
// cursor and editing keys (no character) and Alt combinations are consumed.
// Escape gives 27 and Enter 13. The console's line and echo modes are
// switched off for the run; Ctrl-C and Ctrl-Break still interrupt. A pipe or
// a file on standard input is read byte by byte, as on Linux.
//
// Screen: the bytes go to standard output unchanged (no line-end
// translation). Colours are wanted when standard output is a console,
// NO_COLOR is unset or empty and TERM is not "dumb". They go out as ECMA-48
// sequences through the console's virtual-terminal processing; a console
// without it gets the classic colour attributes (background * 16 +
// foreground) and a clear that fills the screen buffer.
//
// Every end (normal, run-time error stop, end of key input, Ctrl-C,
// Ctrl-Break and the closing of the console) puts back the console's modes
// and colour attributes as they were at the start, and discards the keys
// typed ahead that the program has not read, so that they do not reach the
// command prompt. A console whose input fails while the program waits for a
// key has gone away: that ends the run as the closing of the console does
// (129), not as the end of a pipe's input (1).

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "console_host.h"

namespace {

// Exit codes of a run ended from the console, as a Linux shell reports the
// same ends: Ctrl-C and Ctrl-Break as SIGINT (128 + 2), the console closed,
// a log-off or a shut-down as SIGHUP (128 + 1).
constexpr int kExitInterrupted = 130;
constexpr int kExitHungUp = 129;

HANDLE g_screen = INVALID_HANDLE_VALUE;
HANDLE g_keyboard = INVALID_HANDLE_VALUE;
bool g_keyboard_is_console = false;

// What DoorInit changed, to be put back at the end.
bool g_input_mode_saved = false;
DWORD g_saved_input_mode = 0;
bool g_output_mode_saved = false;
DWORD g_saved_output_mode = 0;
bool g_attributes_saved = false;
WORD g_saved_attributes = 0;
bool g_sequences_used = false;

// A key held down arrives as one event with a repeat count.
uint8_t g_repeated_key = 0;
WORD g_repeats_left = 0;

// Ctrl-C and Ctrl-Break are handled on a thread of their own: the lock keeps
// the restore from cutting into the main thread's output.
SRWLOCK g_screen_lock = SRWLOCK_INIT;

void LockScreen() {
  AcquireSRWLockExclusive(&g_screen_lock);
}
void UnlockScreen() {
  ReleaseSRWLockExclusive(&g_screen_lock);
}

void WriteToScreen(const char* data, size_t size) {
  LockScreen();
  while (size > 0) {
    DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(g_screen, data, chunk, &written, nullptr) || written == 0) {
      break;  // a closed or failing screen cannot be reported anywhere
    }
    data += written;
    size -= written;
  }
  UnlockScreen();
}

// The byte a character typed on the console stands for: ASCII as it is,
// others in the console's input code page; 0 for a character with no single
// byte there.
uint8_t ByteOfCharacter(wchar_t character) {
  if (character < 0x80) return static_cast<uint8_t>(character);
  char bytes[8];
  BOOL used_default = FALSE;
  int length = WideCharToMultiByte(GetConsoleCP(), 0, &character, 1, bytes, sizeof bytes, nullptr,
                                   &used_default);
  if (length != 1 || used_default) return 0;
  return static_cast<uint8_t>(bytes[0]);
}

// The character of a key event, or 0 when the event gives none that is
// returned: a key released, a key without a character (function, cursor and
// editing keys, Shift, Ctrl), an Alt combination. AltGr (right Alt with
// Ctrl) types characters and is not an Alt combination.
uint8_t KeyOfEvent(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown || key.uChar.UnicodeChar == 0) return 0;
  const DWORD state = key.dwControlKeyState;
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  if (alt && !ctrl) return 0;
  return ByteOfCharacter(key.uChar.UnicodeChar);
}

[[noreturn]] void EndFromConsole(int exit_code);

int ReadFromConsole(int timeout_ms) {
  if (g_repeats_left > 0) {
    --g_repeats_left;
    return g_repeated_key;
  }
  for (;;) {
    DWORD wait = WaitForSingleObject(g_keyboard, timeout_ms < 0 ? INFINITE : timeout_ms);
    if (wait == WAIT_TIMEOUT) return kNoByteYet;
    // A console that can no longer be read has gone away.
    if (wait != WAIT_OBJECT_0) EndFromConsole(kExitHungUp);
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(g_keyboard, &record, 1, &got)) EndFromConsole(kExitHungUp);
    if (got != 1 || record.EventType != KEY_EVENT) continue;
    uint8_t key = KeyOfEvent(record.Event.KeyEvent);
    if (key == 0) continue;
    WORD repeats = record.Event.KeyEvent.wRepeatCount;
    if (repeats > 1) {
      g_repeated_key = key;
      g_repeats_left = static_cast<WORD>(repeats - 1);
    }
    return key;
  }
}

// A pipe or a file: byte by byte; the timeout does not apply, since only
// escape sequences of a terminal are waited for with one.
int ReadFromStream(int) {
  unsigned char byte;
  DWORD got = 0;
  if (ReadFile(g_keyboard, &byte, 1, &got, nullptr) && got == 1) return byte;
  return kEndOfInput;  // end of file, a closed pipe or a failing read
}

int ReadKeyByte(int timeout_ms) {
  return g_keyboard_is_console ? ReadFromConsole(timeout_ms) : ReadFromStream(timeout_ms);
}

void EndProcess(int exit_code) {
  std::exit(exit_code);
}

// At an end: the modes and colours as they were, and the unread keys gone.
void RestoreConsole() {
  if (g_input_mode_saved) SetConsoleMode(g_keyboard, g_saved_input_mode);
  if (g_keyboard_is_console) FlushConsoleInputBuffer(g_keyboard);
  if (g_attributes_saved) SetConsoleTextAttribute(g_screen, g_saved_attributes);
  if (g_output_mode_saved) SetConsoleMode(g_screen, g_saved_output_mode);
}

// Ends the run from the console's side (interrupted, or the console gone):
// puts the console back and ends the process at once, as a signal ends it on
// Linux. The lock is never released: the main thread writes nothing more.
[[noreturn]] void EndFromConsole(int exit_code) {
  LockScreen();
  if (g_sequences_used) {
    DWORD written = 0;
    WriteFile(g_screen, kDefaultRendition, sizeof kDefaultRendition - 1, &written, nullptr);
  }
  RestoreConsole();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  ExitProcess(static_cast<UINT>(exit_code));
}

// Runs on a thread of its own for Ctrl-C, Ctrl-Break and the closing of the
// console.
BOOL WINAPI OnConsoleControl(DWORD event) {
  const bool interrupted = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  EndFromConsole(interrupted ? kExitInterrupted : kExitHungUp);
}

// --- Classic console colours -------------------------------------------------

void SetAttributes(uint8_t background, uint8_t foreground) {
  LockScreen();
  SetConsoleTextAttribute(g_screen, static_cast<WORD>(background * 16 + foreground));
  UnlockScreen();
}

void ClearConsoleScreen() {
  LockScreen();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(g_screen, &info)) {
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD origin = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(g_screen, ' ', cells, origin, &done);
    FillConsoleOutputAttribute(g_screen, info.wAttributes, cells, origin, &done);
    SetConsoleCursorPosition(g_screen, origin);
  }
  UnlockScreen();
}

// --- Start-up ----------------------------------------------------------------

bool ColorsWanted(bool screen_is_console) {
  if (!screen_is_console) return false;
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && no_color[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

void EnterKeyMode() {
  DWORD mode = 0;
  if (!GetConsoleMode(g_keyboard, &mode)) return;
  g_saved_input_mode = mode;
  g_input_mode_saved = true;
  mode |= ENABLE_PROCESSED_INPUT;  // Ctrl-C stays an interrupt
  mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                              ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  SetConsoleMode(g_keyboard, mode);
}

// Switches the screen to virtual-terminal processing; false when the
// console has no such mode.
bool EnterSequenceMode(DWORD mode) {
  g_saved_output_mode = mode;
  g_output_mode_saved = true;
  return SetConsoleMode(g_screen,
                        mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

void ConsoleHostRestore() {
  LockScreen();
  RestoreConsole();
  UnlockScreen();
}

const char* ConsoleHostProgramName() {
  static char name[MAX_PATH] = "";
  if (name[0] != '\0') return name;
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return "program";
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  std::snprintf(name, sizeof name, "%s", base);
  char* dot = std::strrchr(name, '.');
  if (dot != nullptr && dot != name) *dot = '\0';  // convert07.exe -> convert07
  return name;
}

// The C runtime's streams open in text mode, where "\n" goes out as "\r\n".
void ConsoleHostBinaryStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void DoorInit() {
  g_screen = GetStdHandle(STD_OUTPUT_HANDLE);
  g_keyboard = GetStdHandle(STD_INPUT_HANDLE);
  ConsoleHostBinaryStreams();

  DWORD mode = 0;
  g_keyboard_is_console = GetConsoleMode(g_keyboard, &mode) != 0;
  const bool screen_is_console = GetConsoleMode(g_screen, &mode) != 0;
  bool sequences = false;
  bool attributes = false;
  if (ColorsWanted(screen_is_console)) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(g_screen, &info)) {
      g_saved_attributes = info.wAttributes;
      g_attributes_saved = true;
    }
    sequences = EnterSequenceMode(mode);
    attributes = !sequences && g_attributes_saved;
  }
  g_sequences_used = sequences;

  // The console's keys arrive as key events, never as escape sequences.
  ConsoleBind(ConsoleIo{WriteToScreen, ReadKeyByte, EndProcess, sequences, false});
  if (attributes)
    ConsoleBindAttributeScreen(ConsoleAttributeScreen{SetAttributes, ClearConsoleScreen});
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  if (g_keyboard_is_console) EnterKeyMode();
}
