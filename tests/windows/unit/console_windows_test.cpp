// The console layer on Windows: the classic colour attributes, DoorInit on
// pipes (keys byte by byte, bytes out unchanged), the ends with their exit
// codes, and, when the tests run in a console, the console input API, the
// console modes put back at the end, and names shown as the same characters
// in every code page.

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console.h"
#include "console_host.h"
#include "memory_console.h"

namespace {

// --- Classic colour attributes ---------------------------------------------------

std::vector<std::string> g_attribute_calls;

void RecordColor(uint8_t background, uint8_t foreground) {
  g_attribute_calls.push_back("color " + std::to_string(background) + "," +
                              std::to_string(foreground));
}
void RecordClear() {
  g_attribute_calls.push_back("clear");
}

TEST(ConsoleAttributesTest, AnAttributeScreenGetsThePcColoursAndTheTextStaysPlain) {
  g_attribute_calls.clear();
  BindMemoryConsole(true, false);
  ConsoleBindAttributeScreen(ConsoleAttributeScreen{RecordColor, RecordClear});
  DoorSetColor(kGreen);
  DoorClearScreen();
  DoorWriteOrStop(kYellow, "Yes");
  DoorWriteLnOrStop(kWhite, "Done");
  PlainWriteLnIfNoError("plain");
  EXPECT_EQ(g_attribute_calls, (std::vector<std::string>{"color 0,2", "color 0,7", "clear",
                                                         "color 0,14", "color 0,15"}));
  EXPECT_EQ(g_console_written, "YesDone\r\nplain\n");

  // A new binding drops the attribute screen: colours are sequences again.
  g_attribute_calls.clear();
  BindMemoryConsole(true, false);
  DoorSetColor(kCyan);
  EXPECT_TRUE(g_attribute_calls.empty());
}

// --- The process's own standard handles ------------------------------------------

// Standard input and output swapped for pipes for the scope of a test.
struct PipedStandardHandles {
  PipedStandardHandles(const std::string& keys) {
    saved_input = GetStdHandle(STD_INPUT_HANDLE);
    saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE keys_write = nullptr;
    EXPECT_TRUE(CreatePipe(&keys_read, &keys_write, nullptr, 0));
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(keys_write, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr));
    CloseHandle(keys_write);  // the keys end here
    EXPECT_TRUE(CreatePipe(&screen_read, &screen_write, nullptr, 1 << 16));
    SetStdHandle(STD_INPUT_HANDLE, keys_read);
    SetStdHandle(STD_OUTPUT_HANDLE, screen_write);
  }
  ~PipedStandardHandles() {
    SetStdHandle(STD_INPUT_HANDLE, saved_input);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
    CloseHandle(keys_read);
    CloseHandle(screen_write);
    CloseHandle(screen_read);
  }
  // What was written to the screen pipe so far.
  std::string Written() {
    std::string bytes;
    DWORD available = 0;
    while (PeekNamedPipe(screen_read, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(screen_read, buffer, sizeof buffer, &got, nullptr)) break;
      bytes.append(buffer, got);
    }
    return bytes;
  }
  HANDLE saved_input;
  HANDLE saved_output;
  HANDLE keys_read = nullptr;
  HANDLE screen_read = nullptr;
  HANDLE screen_write = nullptr;
};

TEST(ConsoleOnPipesTest, KeysComeByteByByteAndTheBytesGoOutUnchanged) {
  PipedStandardHandles pipes("x\r\ny\nN\x1b");
  DoorInit(g_console_errors);
  g_console_errors = PendingFileError();
  std::vector<int> keys;
  for (int i = 0; i < 6; ++i) keys.push_back(DoorReadKey());
  EXPECT_EQ(keys, (std::vector<int>{'x', 13, 'y', 13, 'N', 27}));

  DoorSetColor(kYellow);
  DoorClearScreen();
  DoorWriteLnOrStop(kYellow, "Hi");
  PlainWriteLnIfNoError("plain");
  // Not a console: no colours, no clear, and no line end added or changed.
  EXPECT_EQ(pipes.Written(), "Hi\r\nplain\n");
  EXPECT_STREQ(ConsoleHostProgramName(), "windows_unit_tests");
}

TEST(ConsoleOnPipesDeathTest, TheEndsGiveTheirExitCodes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PipedStandardHandles pipes("");
        DoorInit(g_console_errors);
        DoorReadKey();
      },
      ::testing::ExitedWithCode(kExitNoInput), "key input ended before the question");
  EXPECT_EXIT(
      {
        PipedStandardHandles pipes("");
        DoorInit(g_console_errors);
        g_console_errors.Store(DosResult::OfCode(5), "open of users.dat");
        DoorNewLineOrStop();
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(
      {
        PipedStandardHandles pipes("");
        DoorInit(g_console_errors);
        DoorExit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- A real console ------------------------------------------------------------------

// The process's console, when it has one (the tests run in a terminal).
struct ConsoleHandles {
  ConsoleHandles() {
    input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    output = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    present = input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE &&
              GetConsoleMode(input, &mode) && GetConsoleMode(output, &mode);
    saved_input = GetStdHandle(STD_INPUT_HANDLE);
    saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (present) {
      SetStdHandle(STD_INPUT_HANDLE, input);
      SetStdHandle(STD_OUTPUT_HANDLE, output);
    }
  }
  ~ConsoleHandles() {
    SetStdHandle(STD_INPUT_HANDLE, saved_input);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  }
  HANDLE input;
  HANDLE output;
  HANDLE saved_input;
  HANDLE saved_output;
  bool present = false;
};

INPUT_RECORD KeyEvent(WORD virtual_key, wchar_t character, DWORD control_keys = 0, bool down = true,
                      WORD repeats = 1) {
  INPUT_RECORD record = {};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = repeats;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = control_keys;
  return record;
}

DWORD ModeOf(HANDLE handle) {
  DWORD mode = 0;
  GetConsoleMode(handle, &mode);
  return mode;
}

TEST(ConsoleInConsoleTest, KeysComeFromKeyEventsAndTheModesArePutBack) {
  ConsoleHandles console;
  if (!console.present) GTEST_SKIP() << "no console: these run when the tests run in a terminal";
  FlushConsoleInputBuffer(console.input);
  const DWORD input_mode = ModeOf(console.input);
  const DWORD output_mode = ModeOf(console.output);

  DoorInit(g_console_errors);
  g_console_errors = PendingFileError();
  const DWORD run_mode = ModeOf(console.input);
  EXPECT_EQ(run_mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
  EXPECT_NE(run_mode & ENABLE_PROCESSED_INPUT, 0u) << "Ctrl-C must stay an interrupt";

  const INPUT_RECORD events[] = {
      KeyEvent(VK_UP, 0),                                          // cursor key: consumed
      KeyEvent(VK_F1, 0),                                          // function key: consumed
      KeyEvent(VK_SHIFT, 0),                                       // Shift alone: consumed
      KeyEvent('X', L'x', LEFT_ALT_PRESSED),                       // Alt+X: consumed
      KeyEvent('Q', L'q', 0, /*down=*/false),                      // a key released: nothing
      KeyEvent('Y', L'y'),                                         // y
      KeyEvent(VK_ESCAPE, 27),                                     // Escape
      KeyEvent(VK_RETURN, L'\r'),                                  // Enter
      KeyEvent('2', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED),  // AltGr types @
      KeyEvent('N', L'N', SHIFT_PRESSED, true, 2),                 // N held: twice
      KeyEvent(VK_DELETE, 0),                                      // editing key: consumed
      KeyEvent('C', L'c'),
  };
  DWORD written = 0;
  ASSERT_TRUE(
      WriteConsoleInputW(console.input, events, sizeof events / sizeof events[0], &written));
  std::vector<int> keys;
  for (int i = 0; i < 7; ++i) keys.push_back(DoorReadKey());
  EXPECT_EQ(keys, (std::vector<int>{'y', 27, 13, '@', 'N', 'N', 'c'}));

  ConsoleHostRestore();
  EXPECT_EQ(ModeOf(console.input), input_mode);
  EXPECT_EQ(ModeOf(console.output), output_mode);
}

// Colours go out as sequences through virtual-terminal processing, or, where
// the console has none, as attributes. (What a terminal shows of the
// sequences is checked on the screen of a terminal emulator, by the tests
// that run the programs under Wine in a pseudo-terminal.)
TEST(ConsoleInConsoleTest, ColoursAreOnForTheRunAndTheScreenIsPutBackAtTheEnd) {
  ConsoleHandles console;
  if (!console.present) GTEST_SKIP() << "no console: these run when the tests run in a terminal";
  CONSOLE_SCREEN_BUFFER_INFO before;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console.output, &before));
  const DWORD output_mode = ModeOf(console.output);

  DoorInit(g_console_errors);
  g_console_errors = PendingFileError();
  DoorWriteOrStop(kYellow, "Yellow");
  CONSOLE_SCREEN_BUFFER_INFO during;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console.output, &during));
  if ((ModeOf(console.output) & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    EXPECT_EQ(during.wAttributes & 0xff, kYellow) << "yellow on black while the run writes";
  }
  DoorNewLineOrStop();

  ConsoleHostRestore();
  CONSOLE_SCREEN_BUFFER_INFO after;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console.output, &after));
  EXPECT_EQ(after.wAttributes, before.wAttributes);
  EXPECT_EQ(ModeOf(console.output), output_mode);
}

// The characters of the console's row that holds the cursor, up to it.
std::wstring RowUpToCursor(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return L"(no screen buffer)";
  std::wstring row(static_cast<size_t>(info.dwCursorPosition.X), L' ');
  DWORD got = 0;
  const COORD start = {0, info.dwCursorPosition.Y};
  ReadConsoleOutputCharacterW(output, row.data(), static_cast<DWORD>(row.size()), start, &got);
  row.resize(got);
  return row;
}

// A folder's name is UTF-8 inside the program; on the console it shows as
// the same characters whatever the console's code page, through the run's
// screen and through the lines on standard output or standard error.
TEST(ConsoleInConsoleTest, NamesShowRightlyWhateverTheCodePage) {
  ConsoleHandles console;
  if (!console.present) GTEST_SKIP() << "no console: these run when the tests run in a terminal";
  const UINT code_page = GetConsoleOutputCP();
  for (UINT page : {850u, 437u, 1252u, 65001u}) {
    SCOPED_TRACE(page);
    if (!SetConsoleOutputCP(page)) continue;  // a code page this system lacks
    DoorInit(g_console_errors);
    g_console_errors = PendingFileError();
    DoorNewLineOrStop();
    PlainWriteIfNoError("Z:\\Données\\Игра");  // no colour: Wine keeps sequences in the buffer
    EXPECT_EQ(RowUpToCursor(console.output), L"Z:\\Données\\Игра");
    ConsoleHostRestore();
    // (The standard streams are the console when the tests run in a terminal.)
    StandardOutputText("\r\nÉté ");
    StandardOutputText("→ Ω");
    DWORD mode = 0;
    if (GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))), &mode)) {
      EXPECT_EQ(RowUpToCursor(console.output), L"Été → Ω");
    }
    StandardOutputText("\r\n");
  }
  SetConsoleOutputCP(code_page);
}

}  // namespace
