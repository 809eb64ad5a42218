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
// Screen: the text is UTF-8 inside the program (names of folders and files
// included). On a console it is written as UTF-16 characters
// (WriteConsoleW), so that every name shows rightly whatever the console's
// code page; to a pipe or a file the bytes go unchanged (no line-end
// translation), as on Linux. Colours are wanted when standard output is a
// console, NO_COLOR is unset or empty and TERM is not "dumb". They go out as
// ECMA-48 sequences through the console's virtual-terminal processing; a
// console without it gets the classic colour attributes (background * 16 +
// foreground) and a clear that fills the screen buffer. Standard output sent
// to a file (or NUL) while the keys come from the console: the text goes to
// the console too (CONOUT$), and the file gets the bytes as it always did.
//
// Started by a double click, the program is the only process in a console
// Windows made for it, which closes with it: at its normal ends, at a
// run-time error stop and after the command line's own texts (help, a bad
// argument, a folder that cannot be entered) it then waits for a key first
// (WaitBeforeWindowCloses).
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
#include <optional>
#include <string>

#include "console.h"
#include "console_host.h"
#include "dos_file.h"

namespace {

// Exit codes of a run ended from the console, as a Linux shell reports the
// same ends: Ctrl-C and Ctrl-Break as SIGINT (128 + 2), the console closed,
// a log-off or a shut-down as SIGHUP (128 + 1).
constexpr int kExitInterrupted = 130;
constexpr int kExitHungUp = 129;

// The console's state for the run, as DoorInit (or, before the standard
// texts' end, ConsoleHostExitAfterText) takes it up; read by the Ctrl-C
// thread too.
struct WindowsConsoleState {
  HANDLE screen = INVALID_HANDLE_VALUE;
  HANDLE keyboard = INVALID_HANDLE_VALUE;
  bool keyboard_is_console = false;
  bool screen_is_console = false;
  // The console, when the text goes there as well as to a file on standard
  // output (ScreenCopiedToTerminal).
  HANDLE console_copy = INVALID_HANDLE_VALUE;
  // Whether the end waits for a key (WaitBeforeWindowCloses), and the exit
  // code of the run while it waits (-1 before).
  bool wait_before_closing = false;
  int closing_exit_code = -1;
  // What DoorInit changed, to be put back at the end.
  std::optional<DWORD> saved_input_mode{};
  std::optional<DWORD> saved_output_mode{};
  std::optional<WORD> saved_attributes{};
  bool sequences_used = false;
  // A key held down arrives as one event with a repeat count.
  uint8_t repeated_key = 0;
  WORD repeats_left = 0;
};

WindowsConsoleState g_console;

// Ctrl-C and Ctrl-Break are handled on a thread of their own: the lock keeps
// the restore from cutting into the main thread's output. Not part of the
// state: a lock the Ctrl-C thread may hold is never reset.
SRWLOCK g_screen_lock = SRWLOCK_INIT;

void LockScreen() {
  AcquireSRWLockExclusive(&g_screen_lock);
}
void UnlockScreen() {
  ReleaseSRWLockExclusive(&g_screen_lock);
}

// Bytes to a pipe or a file, unchanged.
void WriteBytes(HANDLE handle, const char* data, size_t size) {
  while (size > 0) {
    DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
      break;  // a closed or failing screen cannot be reported anywhere
    }
    data += written;
    size -= written;
  }
}

// UTF-8 text to a console, as characters. (A byte that is not UTF-8 shows as
// the replacement character.)
void WriteConsoleText(HANDLE console, const char* data, size_t size) {
  if (size == 0) return;
  const int length = MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(size), nullptr, 0);
  if (length <= 0) return;
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(size), text.data(), length);
  // In pieces a console takes at once; a surrogate pair stays whole.
  constexpr size_t kPiece = 8192;
  for (size_t start = 0; start < text.size();) {
    size_t count = text.size() - start < kPiece ? text.size() - start : kPiece;
    if (count == kPiece && IS_HIGH_SURROGATE(text[start + count - 1])) --count;
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data() + start, static_cast<DWORD>(count), &written,
                       nullptr) ||
        written == 0) {
      break;  // a closed or failing console cannot be reported anywhere
    }
    start += written;
  }
}

void WriteToScreen(const char* data, size_t size) {
  LockScreen();
  if (g_console.screen_is_console) {
    WriteConsoleText(g_console.screen, data, size);
  } else {
    WriteBytes(g_console.screen, data, size);
  }
  if (g_console.console_copy != INVALID_HANDLE_VALUE)
    WriteConsoleText(g_console.console_copy, data, size);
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
  if (g_console.repeats_left > 0) {
    --g_console.repeats_left;
    return g_console.repeated_key;
  }
  for (;;) {
    DWORD wait = WaitForSingleObject(g_console.keyboard, timeout_ms < 0 ? INFINITE : timeout_ms);
    if (wait == WAIT_TIMEOUT) return kNoByteYet;
    // A console that can no longer be read has gone away.
    if (wait != WAIT_OBJECT_0) EndFromConsole(kExitHungUp);
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(g_console.keyboard, &record, 1, &got)) EndFromConsole(kExitHungUp);
    if (got != 1 || record.EventType != KEY_EVENT) continue;
    uint8_t key = KeyOfEvent(record.Event.KeyEvent);
    if (key == 0) continue;
    WORD repeats = record.Event.KeyEvent.wRepeatCount;
    if (repeats > 1) {
      g_console.repeated_key = key;
      g_console.repeats_left = static_cast<WORD>(repeats - 1);
    }
    return key;
  }
}

// A pipe or a file: byte by byte; the timeout does not apply, since only
// escape sequences of a terminal are waited for with one.
int ReadFromStream(int) {
  unsigned char byte;
  DWORD got = 0;
  if (ReadFile(g_console.keyboard, &byte, 1, &got, nullptr) && got == 1) return byte;
  return kEndOfInput;  // end of file, a closed pipe or a failing read
}

int ReadKeyByte(int timeout_ms) {
  return g_console.keyboard_is_console ? ReadFromConsole(timeout_ms) : ReadFromStream(timeout_ms);
}

// At an end: the modes and colours as they were, and the unread keys gone.
void RestoreConsole() {
  if (g_console.saved_input_mode) SetConsoleMode(g_console.keyboard, *g_console.saved_input_mode);
  if (g_console.keyboard_is_console) FlushConsoleInputBuffer(g_console.keyboard);
  if (g_console.saved_attributes) {
    SetConsoleTextAttribute(g_console.screen, *g_console.saved_attributes);
  }
  if (g_console.saved_output_mode) {
    SetConsoleMode(g_console.screen, *g_console.saved_output_mode);
  }
}

// Ends the run from the console's side (interrupted, or the console gone):
// puts the console back, removes the run lock's file and ends the process
// at once, as a signal ends it on Linux. The screen lock is never released:
// the main thread writes nothing more.
[[noreturn]] void EndFromConsole(int exit_code) {
  LockScreen();
  DosReleaseRunLockAtSignal();
  if (g_console.sequences_used) {
    DWORD written = 0;
    WriteFile(g_console.screen, kDefaultRendition, sizeof kDefaultRendition - 1, &written, nullptr);
  }
  RestoreConsole();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  ExitProcess(static_cast<UINT>(exit_code));
}

// Runs on a thread of its own for Ctrl-C, Ctrl-Break and the closing of the
// console.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (g_console.closing_exit_code >= 0) {
    EndFromConsole(g_console.closing_exit_code);  // the run is over
  }
  const bool interrupted = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  EndFromConsole(interrupted ? kExitInterrupted : kExitHungUp);
}

// --- Classic console colours -------------------------------------------------

void SetAttributes(uint8_t background, uint8_t foreground) {
  LockScreen();
  SetConsoleTextAttribute(g_console.screen, static_cast<WORD>(background * 16 + foreground));
  UnlockScreen();
}

void ClearConsoleScreen() {
  LockScreen();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(g_console.screen, &info)) {
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD origin = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(g_console.screen, ' ', cells, origin, &done);
    FillConsoleOutputAttribute(g_console.screen, info.wAttributes, cells, origin, &done);
    SetConsoleCursorPosition(g_console.screen, origin);
  }
  UnlockScreen();
}

// --- Start-up ----------------------------------------------------------------

StreamKind KindOf(HANDLE handle, bool is_console) {
  if (is_console) return StreamKind::kTerminal;
  return GetFileType(handle) == FILE_TYPE_PIPE ? StreamKind::kPipe : StreamKind::kFile;
}

bool ColorsWanted(bool screen_is_console) {
  if (!screen_is_console) return false;
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && no_color[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

void EnterKeyMode() {
  DWORD mode = 0;
  if (!GetConsoleMode(g_console.keyboard, &mode)) return;
  g_console.saved_input_mode = mode;
  mode |= ENABLE_PROCESSED_INPUT;  // Ctrl-C stays an interrupt
  mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                              ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  SetConsoleMode(g_console.keyboard, mode);
}

// Switches the screen to virtual-terminal processing; false when the
// console has no such mode.
bool EnterSequenceMode(DWORD mode) {
  g_console.saved_output_mode = mode;
  return SetConsoleMode(g_console.screen,
                        mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The window stays until a key is pressed (or the console is closed, or
// Ctrl-C is pressed, which end the process with the same exit code). The
// keys typed before the end are gone already (RestoreConsole).
void WaitForKeyBeforeClosing() {
  const std::string line = "\r\n" + std::string(ConsoleWaitBeforeClosingText());
  WriteToScreen(line.data(), line.size());
  EnterKeyMode();  // the key neither echoed nor held back for a line
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(g_console.keyboard, &record, 1, &got)) break;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  LockScreen();
  RestoreConsole();
  UnlockScreen();
}

void EndProcess(int exit_code) {
  if (g_console.wait_before_closing) {
    g_console.closing_exit_code = exit_code;
    WaitForKeyBeforeClosing();
  }
  std::exit(exit_code);
}

}  // namespace

void ConsoleHostRestore() {
  LockScreen();
  RestoreConsole();
  UnlockScreen();
}

// As UTF-8, like every text of the program.
const char* ConsoleHostProgramName() {
  static char name[4 * MAX_PATH] = "";
  if (name[0] != '\0') return name;
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "program";
  const wchar_t* base = path;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'\\' || *p == L'/') base = p + 1;
  }
  if (WideCharToMultiByte(CP_UTF8, 0, base, -1, name, sizeof name, nullptr, nullptr) == 0) {
    return "program";
  }
  char* dot = std::strrchr(name, '.');
  if (dot != nullptr && dot != name) *dot = '\0';  // convert07.exe -> convert07
  return name;
}

void ConsoleHostWriteStandard(std::FILE* stream, std::string_view text) {
  ConsoleHostBinaryStreams();
  std::fflush(stream);
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    WriteConsoleText(handle, text.data(), text.size());
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The C runtime's streams open in text mode, where "\n" goes out as "\r\n".
void ConsoleHostBinaryStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// Takes the standard handles for keys and screen, and decides whether the
// end waits for a key.
void TakeStandardHandles() {
  g_console = WindowsConsoleState{};
  g_console.screen = GetStdHandle(STD_OUTPUT_HANDLE);
  g_console.keyboard = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  g_console.keyboard_is_console = GetConsoleMode(g_console.keyboard, &mode) != 0;
  g_console.screen_is_console = GetConsoleMode(g_console.screen, &mode) != 0;
  DWORD process_ids[1];
  g_console.wait_before_closing = WaitBeforeWindowCloses(
      GetConsoleProcessList(process_ids, 1),
      KindOf(g_console.keyboard, g_console.keyboard_is_console),
      KindOf(g_console.screen, g_console.screen_is_console), std::getenv("VANTREL_WAIT_AT_END"));
}

}  // namespace

// Ctrl-C or the closing of the window during the wait ends the process with
// the same exit code.
void ConsoleHostExitAfterText(int exit_code) {
  TakeStandardHandles();
  if (g_console.wait_before_closing) SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  EndProcess(exit_code);
  std::abort();  // EndProcess never returns
}

void DoorInit(PendingFileError& errors) {
  TakeStandardHandles();
  ConsoleHostBinaryStreams();

  DWORD mode = 0;
  const bool screen_is_console = GetConsoleMode(g_console.screen, &mode) != 0;
  if (ScreenCopiedToTerminal(KindOf(g_console.keyboard, g_console.keyboard_is_console),
                             KindOf(g_console.screen, screen_is_console))) {
    g_console.console_copy =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  }
  bool sequences = false;
  bool attributes = false;
  if (ColorsWanted(screen_is_console)) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(g_console.screen, &info)) {
      g_console.saved_attributes = info.wAttributes;
    }
    sequences = EnterSequenceMode(mode);
    attributes = !sequences && g_console.saved_attributes.has_value();
  }
  g_console.sequences_used = sequences;

  // The console's keys arrive as key events, never as escape sequences.
  ConsoleBind(ConsoleIo{WriteToScreen, ReadKeyByte, EndProcess, sequences, false}, errors);
  if (attributes)
    ConsoleBindAttributeScreen(ConsoleAttributeScreen{SetAttributes, ClearConsoleScreen});
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  if (g_console.keyboard_is_console) EnterKeyMode();
}
