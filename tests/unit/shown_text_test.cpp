// What the screen shows of a name, a path or a process name from the
// system: control bytes, C1 control characters and bytes that are not UTF-8
// as visible escapes, letters of every script as they are; and the console
// writing every text so, with its own line ends. On every host.

#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "file_error.h"
#include "memory_console.h"

namespace {

TEST(ShownTextTest, ControlsAndBrokenUtf8AreEscapedLettersOfEveryScriptAreNot) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"USERS.DAT", "USERS.DAT"},
      {"C:\\Jeux\\Donn\xC3\xA9"
       "es",
       "C:\\Jeux\\Donn\xC3\xA9"
       "es"},  // a path of Windows
      {"/srv/\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0", "/srv/\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0"},
      {"\xE5\x90\x8D \xF0\x9F\x98\x80 \xC2\xA0", "\xE5\x90\x8D \xF0\x9F\x98\x80 \xC2\xA0"},
      // A window title set, the screen cleared, a bell: C0 controls and DEL.
      {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
      {"\x1B[2J\x1B[H", "\\x1B[2J\\x1B[H"},
      {"a\tb\r\nc\x7F", "a\\x09b\\x0D\\x0Ac\\x7F"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      // C1 controls, in UTF-8: CSI, NEL, ST.
      {"\xC2\x9B"
       "2J \xC2\x85 \xC2\x9C",
       "\\xC2\\x9B2J \\xC2\\x85 \\xC2\\x9C"},
      // Not UTF-8: a lone byte, a stray continuation, a character cut off, an
      // overlong form, a surrogate, past U+10FFFF.
      {"\xFF \x80 \xD0", "\\xFF \\x80 \\xD0"},
      {"\xD0\x98\xD0", "\xD0\x98\\xD0"},
      {"\xE2\x82 end", "\\xE2\\x82 end"},
      {"\xC0\xAF \xE0\x80\xAF", "\\xC0\\xAF \\xE0\\x80\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(ShownText(c.text), c.shown);
  }
}

// Every text the console writes is shown so; its own line ends are not
// touched. The run-time error report's place holds a name too.
TEST(ShownTextTest, TheConsoleShowsEveryTextSoWithItsOwnLineEnds) {
  BindMemoryConsole(/*colors=*/false, /*keyboard_is_tty=*/false);
  DoorWriteOrStop(kWhite, "USERS.DAT is open in process 7 (\x1B[2J");
  DoorWriteLnOrStop(kWhite, ").");
  PlainWriteLnIfNoError("\x1B]0;plain\x07");
  PlainWriteIfNoError("\xC2\x9B");
  DoorNewLineOrStop();
  EXPECT_EQ(g_console_written,
            "USERS.DAT is open in process 7 (\\x1B[2J).\r\n\\x1B]0;plain\\x07\n\\xC2\\x9B\r\n");

  BindMemoryConsole(false, false);
  g_console_errors.Store(DosResult::OfCode(2), "open of \x1B[31mUSERS.DAT");
  EXPECT_EQ(ExitCodeOf([] { DoorNewLineOrStop(); }), 2);
  EXPECT_EQ(g_console_written, "Runtime error 002 at open of \\x1B[31mUSERS.DAT: no such file.\n");
  g_console_errors = PendingFileError();
}

}  // namespace
