// The console layer and the prompts on an in-memory screen (a libvterm
// terminal fed with what the console wrote) and an in-memory keyboard.

#include "console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memory_console.h"
#include "prompts.h"
#include "pty_screen.h"
#include "scratch.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// These are short aliases for the memory console's captured output and its queue of keys still to
// read; tests inspect and refill them directly between bindings.
const std::string& g_written = g_console_written;
std::deque<int>& g_keys = g_console_keys;

// Each test starts bound with colours and a terminal keyboard. The table-driven tests bind again
// for each case, so no case sees another case's output or keys.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { Bind(/*colors=*/true, /*keyboard_is_tty=*/true); }

  void Bind(bool colors, bool keyboard_is_tty) { BindMemoryConsole(colors, keyboard_is_tty); }

  // Each call renders everything written so far onto a new TermScreen and replaces term_, which
  // destroys the screen an earlier call returned; call it only after the writes you want to check.
  TermScreen& Screen() {
    term_ = ShowWrittenOnScreen();
    return *term_;
  }

  std::unique_ptr<TermScreen> term_;
};

// --- AskYesNo -----------------------------------------------------------------

struct YesNoCase {
  char default_answer;
  std::string keys;
  std::string shown;
  bool result;
};

// The trailing space is kept on purpose: the prompt appends " ? ", so the screen shows two spaces
// before the question mark.
const std::string kQuestion = "Go ahead with conversion ";

TEST_F(ConsoleTest, AskYesNoShowsTheDefaultAndEchoesTheAnswer) {
  // Enter, as CR or as LF, takes the default. A default other than 'Y' or 'y', such as 'x', is
  // shown and answered as N.
  const std::vector<YesNoCase> cases = {
      {'Y', "\r", "Go ahead with conversion  ? ([Y]/N) Yes", true},
      {'y', "\r", "Go ahead with conversion  ? ([Y]/N) Yes", true},
      {'Y', "n", "Go ahead with conversion  ? ([Y]/N) No", false},
      {'Y', "N", "Go ahead with conversion  ? ([Y]/N) No", false},
      {'N', "\r", "Go ahead with conversion  ? (Y/[N]) No", false},
      {'n', "\r", "Go ahead with conversion  ? (Y/[N]) No", false},
      {'x', "\r", "Go ahead with conversion  ? (Y/[N]) No", false},
      {'N', "y", "Go ahead with conversion  ? (Y/[N]) Yes", true},
      {'N', "Y", "Go ahead with conversion  ? (Y/[N]) Yes", true},
      {'Y', "\n", "Go ahead with conversion  ? ([Y]/N) Yes", true},
      // Other keys, escape sequences of cursor and function keys, and a lone
      // Escape are ignored without a trace.
      {'N', "xq1 ?\x08\ty", "Go ahead with conversion  ? (Y/[N]) Yes", true},
      {'Y', "\x1b[A\x1bOP\x1b[15~\x1b[[B\x1bxn", "Go ahead with conversion  ? ([Y]/N) No", false},
  };
  for (const YesNoCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "default '" << c.default_answer << "', keys "
                                    << testing::PrintToString(c.keys));
    Bind(true, true);
    TypeKeys(c.keys);
    EXPECT_EQ(AskYesNo(kQuestion, c.default_answer), c.result);
    TermScreen& screen = Screen();
    EXPECT_EQ(RowText(screen, 0), c.shown);
    // ForegroundMap gives one character per cell. '2' across the whole row means the question, the
    // choices and the echoed answer are all in the colour kGreen writes.
    EXPECT_EQ(ForegroundMap(ScreenRow(screen, 0)), std::string(c.shown.size(), '2'));
    // Echoing the answer ends the line, so the cursor stands at column 0 of the next row.
    EXPECT_EQ(Cursor(screen).row, 1);
    EXPECT_EQ(Cursor(screen).col, 0);
    EXPECT_TRUE(g_keys.empty()) << "every key up to the answer is read";
  }
}

TEST_F(ConsoleTest, AskYesNoStopsReadingAtTheAnswer) {
  // The 'y' settles the question, so the 'n' after it stays queued for whoever reads next.
  TypeKeys("yn");
  EXPECT_TRUE(AskYesNo(kQuestion, 'N'));
  ASSERT_EQ(g_keys.size(), 1u);
  EXPECT_EQ(g_keys.front(), 'n');
}

TEST_F(ConsoleTest, AskYesNoShowsAtMost70CharactersOfTheQuestion) {
  std::string question;
  // The question is 80 letters cycling through a..z. Only the first 70 are shown, and 70 plus the
  // 10 characters of " ? (Y/[N])" fill the 80-column row exactly, so " Yes" wraps onto row 1.
  for (int i = 0; i < 80; ++i) question += static_cast<char>('a' + i % 26);
  TypeKeys("y");
  AskYesNo(question, 'N');
  EXPECT_EQ(RowText(Screen(), 0), question.substr(0, 70) + " ? (Y/[N])");
  EXPECT_EQ(RowText(Screen(), 1), " Yes");  // the 80-column row wrapped
}

// --- ShowMenuOption and PressAKey ---------------------------------------------

TEST_F(ConsoleTest, ShowMenuOptionColoursTheKeyLetterMagenta) {
  struct MenuCase {
    std::string text;
    std::string shown;
    std::string colours;
  };
  // In the maps, '5' marks the key letter. In the long case the 99 characters allowed from the
  // third on are the ')' and 98 z's, 101 characters in all.
  const std::vector<MenuCase> cases = {
      {"(A)bort", "(A)bort", "2522222"},
      {"(C)onvert", "(C)onvert", "252222222"},
      {"X", "X", "2"},
      {"XY", "XY", "25"},
      // From the third character on, at most 99 characters.
      {"(L)" + std::string(120, 'z'), "(L)" + std::string(98, 'z'), "252" + std::string(98, '2')},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.text);
    Bind(true, true);
    ShowMenuOption(c.text);
    TermScreen& screen = Screen();
    std::string shown, colours;
    // The transcript's lines are joined, so an option longer than a row is compared as one string.
    for (const Line& line : Transcript(screen)) {
      shown += LineText(line);
      colours += ForegroundMap(line);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(colours, c.colours);
    EXPECT_EQ(Cursor(screen).col, 0) << "the option ends with a line end";
  }
}

TEST_F(ConsoleTest, PressAKeyLeavesNoTraceAndTheCursorWhereItsTextBegan) {
  DoorWriteOrStop(kGreen, "menu:");
  TypeKeys("q");
  PressAKey();
  TermScreen& screen = Screen();
  // The prompt is erased by overwriting it: 17 spaces, the length of "-- Press a key --", follow
  // "menu:", and the cursor goes back to column 5.
  EXPECT_EQ(RowText(screen, 0), "menu:" + std::string(17, ' '));
  EXPECT_EQ(Cursor(screen).row, 0);
  EXPECT_EQ(Cursor(screen).col, 5);
  EXPECT_TRUE(g_keys.empty());
  EXPECT_THAT(g_written, HasSubstr("-- Press a key --")) << "the text was shown first";
}

TEST_F(ConsoleTest, PressAKeySwallowsAnArrowKeyAsItsKey) {
  // ESC [ D is the left arrow. After a single PressAKey all four bytes have been read: the arrow's
  // three and the z.
  TypeKeys("\x1b[Dz");
  PressAKey();
  EXPECT_TRUE(g_keys.empty()) << "the arrow key was consumed, the z ended the pause";
}

// --- Keys ---------------------------------------------------------------------

// Reads keys until the input ends; the end stops the program.
std::vector<int> KeysRead() {
  std::vector<int> keys;
  try {
    // The loop has no other exit: running out of queued keys must throw ProgramEnded, whose code
    // is checked to be kExitNoInput.
    for (;;) keys.push_back(DoorReadKey());
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exit_code, kExitNoInput);
  }
  return keys;
}

TEST_F(ConsoleTest, KeysFromATerminal) {
  struct KeyCase {
    std::vector<int> input;
    std::vector<int> keys;
  };
  // kNoByteYet stands for a moment with no byte ready. That pause is what separates a lone Escape
  // from a sequence: {esc, pause, 'a'} gives 27 and then 'a', while {esc, 'x'} is dropped whole as
  // Alt+x.
  const int esc = 0x1b, pause = kNoByteYet;
  const std::vector<KeyCase> cases = {
      {{'a', 'B', '7'}, {'a', 'B', '7'}},
      {{'\r'}, {13}},
      {{'\n'}, {13}},
      {{'\r', '\n'}, {13}},
      {{'\r', '\r'}, {13, 13}},
      {{8, 9, 1, 0xe9}, {8, 9, 1, 0xe9}},
      {{0}, {}},
      {{esc}, {27}},
      {{esc, pause, 'a'}, {27, 'a'}},
      {{esc, '[', 'A'}, {}},                 // cursor up
      {{esc, 'O', 'P'}, {}},                 // F1
      {{esc, '[', '1', '5', '~'}, {}},       // F5
      {{esc, '[', '1', ';', '5', 'C'}, {}},  // Ctrl+Right
      {{esc, '[', '[', 'A'}, {}},            // F1 on the Linux console
      {{esc, '[', '2', '~', 'y'}, {'y'}},    // Insert, then y
      {{esc, 'x'}, {}},                      // Alt+x
      {{esc, esc, '[', 'B'}, {}},            // Alt+Down
      {{esc, '[', 'A', esc, pause, 'n'}, {27, 'n'}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    Bind(true, true);
    g_keys.assign(c.input.begin(), c.input.end());
    EXPECT_EQ(KeysRead(), c.keys);
    EXPECT_EQ(g_written, "\x1b[0m") << "nothing is echoed; the end resets the colour";
  }
}

TEST_F(ConsoleTest, KeysFromAPipeAreItsBytes) {
  struct KeyCase {
    std::string input;
    std::vector<int> keys;
  };
  // From a pipe, escape sequences are not decoded, so ESC [ A comes through as its three bytes. A
  // lone LF and a CR LF pair each still give a single 13, and CR CR LF gives two.
  const std::vector<KeyCase> cases = {
      {"y", {'y'}},       {"c\n", {'c', 13}},   {"\r\n\r\n", {13, 13}},
      {"\n\n", {13, 13}}, {"\r\r\n", {13, 13}}, {"\x1b[A", {27, '[', 'A'}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    // No colours and no terminal keyboard, as when both ends of the program are redirected.
    Bind(false, false);
    TypeKeys(c.input);
    EXPECT_EQ(KeysRead(), c.keys);
    EXPECT_EQ(g_written, "") << "no escape sequences without colours";
  }
}

// A keyboard that gives nothing but NUL bytes (/dev/zero) ends as its input
// would end, with the key after the run unread; fewer in a row are skipped,
// and a terminal's are skipped however many come.
TEST_F(ConsoleTest, ALongRunOfNulBytesEndsTheKeyInputOfAPipeOrAFile) {
  const std::vector<int> run(kNulBytesThatEndKeyInput, 0);
  const std::vector<int> run_but_one(kNulBytesThatEndKeyInput - 1, 0);
  // Returns a copy of bytes with more appended; it is used to chain runs of NULs and keys into one
  // input.
  const auto then = [](std::vector<int> bytes, std::vector<int> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  struct NulCase {
    const char* name;
    bool keyboard_is_tty;
    std::vector<int> input;
    std::vector<int> keys;
    size_t left_unread;
  };
  // In the first case the full run ends the input before 'y', so one key is left unread. In the
  // other pipe cases each key, Enter included, breaks the run, so the count starts again. A
  // terminal never ends on NULs, even after two full runs.
  const std::vector<NulCase> cases = {
      {"a pipe: the run", false, then(run, {'y'}), {}, 1},
      {"a pipe: one NUL fewer", false, then(run_but_one, {'y'}), {'y'}, 0},
      {"a pipe: runs broken by keys",
       false,
       then(then(run_but_one, {'a'}), then(run_but_one, {'b'})),
       {'a', 'b'},
       0},
      {"a pipe: runs broken by Enter",
       false,
       then(then(run_but_one, {'\n'}), then(run_but_one, {'c'})),
       {13, 'c'},
       0},
      {"a terminal: the run twice", true, then(then(run, run), {'y'}), {'y'}, 0},
  };
  for (const NulCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bind(false, c.keyboard_is_tty);
    g_keys.assign(c.input.begin(), c.input.end());
    EXPECT_EQ(KeysRead(), c.keys);
    EXPECT_EQ(g_keys.size(), c.left_unread);
  }
}

// After a stop and `fg` the shell's lines stand below the waiting line; the
// console writes that line again, with the colour it began in and every
// colour change in it, and the key is awaited after it.
TEST_F(ConsoleTest, TheWaitingLineIsShownAgainAfterAStop) {
  // These are the bytes a shell writes around a stop and fg: a colour reset, the job line, the
  // prompt with fg, and the command's name, each ending in CR LF, so the next output starts a new
  // row.
  const std::string kShellLines = "\x1b[0m\r\n[1]+  Stopped   convertb3\r\n$ fg\r\nconvertb3\r\n";
  struct RedrawCase {
    bool colors;
    std::function<void()> write_line;
    std::string shown;
    std::string colours;  // ForegroundMap of the line shown again
  };
  const std::vector<RedrawCase> cases = {
      // A plain text in the colour left current by the line before, then a
      // console text in a colour of its own.
      {true,
       [] {
         DoorWriteLnOrStop(kCyan, "banner");
         // PlainWriteIfNoError sets no colour, so "> " stays in the banner's cyan ('6' in the
         // map); the redrawn line must reproduce that colour as well as the green after it.
         PlainWriteIfNoError("> ");
         DoorWriteOrStop(kGreen, "Go ahead ? (Y/[N])");
       },
       "> Go ahead ? (Y/[N])", "66" + std::string(18, '2')},
      // The menu's prompt after the screen was cleared.
      {true,
       [] {
         DoorWriteLnOrStop(kWhite, "old screen");
         DoorClearScreen();
         // After the clear, the waiting line holds only ':', because ShowMenuOption ends its own
         // line.
         ShowMenuOption("(A)bort");
         DoorWriteOrStop(kGreen, ":");
       },
       ":", "2"},
      {false,
       [] {
         DoorWriteLnOrStop(kCyan, "banner");
         DoorWriteOrStop(kGreen, "Go ahead ? (Y/[N])");
       },
       "Go ahead ? (Y/[N])", std::string(18, '.')},
  };
  for (const RedrawCase& c : cases) {
    SCOPED_TRACE(c.shown);
    Bind(c.colors, true);
    c.write_line();
    const size_t before_stop = g_written.size();
    // kResumed stands for the program being resumed after a stop. Each one makes the console write
    // the waiting line again before it waits for the next key.
    g_keys = {kResumed, 'q', kResumed, 'y'};
    EXPECT_EQ(DoorReadKey(), 'q');
    EXPECT_EQ(DoorReadKey(), 'y');
    // again holds only what the console wrote from the resumes on.
    const std::string again = g_written.substr(before_stop);
    if (!c.colors) {
      EXPECT_THAT(again, Not(HasSubstr("\x1b"))) << "no sequences without colours";
    }

    // Where the shell wrote its lines in between, the line stands below them.
    TermScreen screen(kScreenRows, kScreenCols);
    // The shell's lines are put between what was written before the stop and what came after, in
    // the order the terminal would receive them.
    FeedScreen(screen, g_written.substr(0, before_stop) + kShellLines + again);
    const int row = Cursor(screen).row;
    EXPECT_EQ(RowText(screen, row), c.shown) << ScreenText(screen);
    EXPECT_EQ(ForegroundMap(ScreenRow(screen, row)), c.colours);
    EXPECT_EQ(Cursor(screen).col, static_cast<int>(c.shown.size()));
    // The row above the redrawn line is the shell's last line, so the redraw went below the
    // shell's output rather than over it.
    EXPECT_EQ(RowText(screen, row - 1), "convertb3");

    // Where nothing came in between, it is written over itself.
    TermScreen same(kScreenRows, kScreenCols);
    FeedScreen(same, g_written.substr(0, before_stop));
    const std::string before_text = ScreenText(same);
    FeedScreen(same, again);
    // The whole screen text is compared, so a redraw that moved the cursor row or added text would
    // show up here.
    EXPECT_EQ(ScreenText(same), before_text);
  }
}

// A flow that set a screen of its own for the wait gets that screen drawn
// after each stop instead of the line; back to the line once it unsets it.
int g_screens_drawn = 0;
// Counts its calls, so a test can tell how often the console drew the screen.
void DrawMenuScreen() {
  ++g_screens_drawn;
  DoorClearScreen();
  DoorWriteOrStop(kGreen, "menu:");
}

TEST_F(ConsoleTest, AScreenSetForTheWaitIsDrawnAgainAfterAStop) {
  Bind(true, true);
  g_screens_drawn = 0;
  DoorWriteOrStop(kGreen, "old:");
  ConsoleSetResumeScreen(DrawMenuScreen);
  // Two resumes before 'c' mean the screen is drawn twice, once for each resume.
  g_keys = {kResumed, kResumed, 'c'};
  EXPECT_EQ(DoorReadKey(), 'c');
  EXPECT_EQ(g_screens_drawn, 2);
  EXPECT_EQ(RowText(Screen(), 0), "menu:");
  EXPECT_EQ(Cursor(Screen()).col, 5);

  // Passing nullptr unsets the screen. From then on only the waiting line "menu:" is written
  // again, with no clear-screen sequence ESC [2J.
  ConsoleSetResumeScreen(nullptr);
  const size_t before_stop = g_written.size();
  g_keys = {kResumed, 'y'};
  EXPECT_EQ(DoorReadKey(), 'y');
  EXPECT_EQ(g_screens_drawn, 2) << "unset: only the line is written again";
  EXPECT_THAT(g_written.substr(before_stop), Not(HasSubstr("\x1b[2J")));
  EXPECT_EQ(RowText(Screen(), 0), "menu:");
}

// Each case leaves something behind under one binding; the next binding
// starts afresh, as DoorInit and every test expect.
int g_reports_written = 0;
void CountReports() {
  ++g_reports_written;
}

TEST_F(ConsoleTest, ABindingStartsAfreshWhateverTheLastOneLeft) {
  // Stores a pending error and checks that the next write stops with its code 2 and that the
  // report is the only line. Anything the earlier binding left behind would show up here as an
  // extra line or a different exit code.
  const auto stops_with_its_report = [this] {
    g_console_errors.Store(DosResult::OfCode(2), "open of users.dat");
    EXPECT_EQ(ExitCodeOf([] { DoorWriteLnOrStop(kGreen, "text"); }), 2);
    EXPECT_EQ(Transcript(Screen()).size(), 1u) << TranscriptText(Screen());
    EXPECT_EQ(RowText(Screen(), 0), "Runtime error 002 at open of users.dat: no such file.");
  };
  struct LeftCase {
    const char* name;
    std::function<void()> leave;  // under the first binding
    std::function<void()> check;  // under the next
  };
  const std::vector<LeftCase> cases = {
      {"the reports before a report, cut short by their own end of key input",
       [] {
         // The hook reads a key. With none queued, that read ends the key input, so the stop gives
         // kExitNoInput rather than the stored code 5.
         ConsoleSetBeforeRuntimeErrorReport([] { DoorReadKey(); });
         g_console_errors.Store(DosResult::OfCode(5), "delete of PLAYER1.MIL");
         EXPECT_EQ(ExitCodeOf([] { DoorNewLineOrStop(); }), kExitNoInput);
       },
       stops_with_its_report},
      {"reports set for a stop", [] { ConsoleSetBeforeRuntimeErrorReport(CountReports); },
       [&] {
         g_reports_written = 0;
         stops_with_its_report();
         // The hook set under the earlier binding is gone, so the report is written without
         // calling it.
         EXPECT_EQ(g_reports_written, 0);
       }},
      {"a line half written", [] { DoorWriteOrStop(kGreen, "half"); }, stops_with_its_report},
      {"the end of key input", [] { EXPECT_EQ(ExitCodeOf(DoorReadKey), kExitNoInput); },
       [] {
         TypeKeys("y");
         EXPECT_EQ(DoorReadKey(), 'y');
       }},
      {"a CR as the last key",
       [] {
         TypeKeys("\r");
         EXPECT_EQ(DoorReadKey(), 13);
       },
       [] {
         // After a CR as the last key, a following LF could be taken as the rest of a CR LF pair.
         // Under a new binding the LF counts as Enter on its own.
         TypeKeys("\n");
         EXPECT_EQ(DoorReadKey(), 13) << "a line feed first is Enter";
       }},
      {"a screen set for the wait", [] { ConsoleSetResumeScreen(DrawMenuScreen); },
       [] {
         g_screens_drawn = 0;
         g_keys = {kResumed, 'c'};
         EXPECT_EQ(DoorReadKey(), 'c');
         EXPECT_EQ(g_screens_drawn, 0) << "the line is shown again, not the screen";
       }},
  };
  for (const LeftCase& c : cases) {
    SCOPED_TRACE(c.name);
    // leave runs under one binding and check under a fresh one; binding again is all that resets
    // the state between them.
    Bind(true, true);
    c.leave();
    Bind(true, true);
    c.check();
  }
}

TEST_F(ConsoleTest, EndOfKeyInputEndsTheProgramWithoutAnAnswer) {
  Bind(true, true);
  // No keys are queued, so AskYesNo reaches the end of input. The question stays on the screen
  // without an answer, and the pen is back at the default.
  EXPECT_EQ(ExitCodeOf([] { AskYesNo(kQuestion, 'Y'); }), kExitNoInput);
  EXPECT_EQ(RowText(Screen(), 0), "Go ahead with conversion  ? ([Y]/N)");
  EXPECT_TRUE(CurrentPen(Screen()).fg == kDefaultColor);
}

// --- Colours ------------------------------------------------------------------

TEST_F(ConsoleTest, PcColoursShowAsTheirTerminalColoursOnBlackWithBrightForegrounds) {
  // PC colour number -> index in the terminal's palette.
  const int kPaletteOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  // One 'F' is written in each PC colour, in columns 0 to 15. The table swaps the red and blue
  // bits (PC 1 maps to palette 4 and PC 4 to palette 1), and PC 8 to 15 map to the bright palette
  // entries.
  for (int foreground = 0; foreground < 16; ++foreground) {
    DoorWriteOrStop(static_cast<uint8_t>(foreground), "F");
  }
  TermScreen& screen = Screen();
  for (int foreground = 0; foreground < 16; ++foreground) {
    Cell cell = CellAt(screen, 0, foreground);
    EXPECT_EQ(cell.fg, kPaletteOfPc[foreground]) << "foreground " << foreground;
    // Every foreground sits on background 0 with no blink, colours 8 to 15 included.
    EXPECT_EQ(cell.bg, 0) << "foreground " << foreground;
    EXPECT_FALSE(cell.blink);
  }
}

TEST_F(ConsoleTest, DoorSetColorWritesNoCharacterAndLaterTextTakesItsColour) {
  DoorSetColor(kCyan);
  PlainWriteIfNoError("plain");
  TermScreen& screen = Screen();
  EXPECT_EQ(RowText(screen, 0), "plain");
  EXPECT_EQ(ForegroundMap(ScreenRow(screen, 0)), "66666");
}

TEST_F(ConsoleTest, ClearScreenEmptiesTheScreenInLightGreyOnBlack) {
  DoorWriteLnOrStop(kYellow, "old text");
  DoorWriteOrStop(kYellow, "more");
  DoorClearScreen();
  PlainWriteIfNoError("x");
  TermScreen& screen = Screen();
  EXPECT_THAT(ScreenText(screen), Not(HasSubstr("old")));
  EXPECT_EQ(RowText(screen, 0), "x");
  // The values 7 and 0 show that the cleared screen's pen is light grey on black, and text written
  // after the clear takes that pen.
  EXPECT_EQ(CellAt(screen, 0, 0).fg, 7);
  EXPECT_EQ(CellAt(screen, 0, 0).bg, 0);
}

TEST_F(ConsoleTest, NoEscapeSequencesWithoutColours) {
  Bind(false, false);
  DoorSetColor(kGreen);
  DoorClearScreen();
  DoorWriteLnOrStop(kCyan, "title");
  DoorWriteOrStop(kYellow, "text");
  ShowMenuOption("(A)bort");
  EXPECT_EQ(ExitCodeOf([] { DoorExit(0); }), 0);
  // Only the text and the CR LF line ends are written. Colour changes and the clear leave no
  // bytes, and DoorExit adds nothing.
  EXPECT_EQ(g_written, "title\r\ntext(A)bort\r\n");
}

TEST_F(ConsoleTest, EveryEndPutsBackTheDefaultRendition) {
  DoorWriteOrStop(kYellow, "x");
  EXPECT_EQ(ExitCodeOf([] { DoorExit(0); }), 0);
  // A normal exit through DoorExit puts the terminal's default foreground and background back.
  EXPECT_EQ(CurrentPen(Screen()).fg, kDefaultColor);
  EXPECT_EQ(CurrentPen(Screen()).bg, kDefaultColor);

  Bind(true, true);
  DoorWriteOrStop(kYellow, "x");
  g_console_errors.Store(DosResult::OfCode(2), "open of users.dat");
  // With an error pending, the newline stops the program with code 2, and the report on row 1 is
  // written in the default colour, not the yellow before it.
  EXPECT_EQ(ExitCodeOf([] { DoorNewLineOrStop(); }), 2);
  EXPECT_EQ(CurrentPen(Screen()).fg, kDefaultColor);
  EXPECT_EQ(CellAt(Screen(), 1, 0).fg, kDefaultColor) << "the report is in the default colours";
}

// --- DoorNumberText -------------------------------------------------------------

TEST(DoorNumberText, GroupsDigitsInThrees) {
  // Digits are grouped from the right. A minus sign stays in front of the groups, and values
  // beyond 32 bits, such as 5 shifted left by 32, are grouped as well.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0"},
      {7, "7"},
      {200, "200"},
      {999, "999"},
      {1000, "1,000"},
      {65535, "65,535"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
      {2147483647, "2,147,483,647"},
      {1073742592, "1,073,742,592"},
      {int64_t{5} << 32, "21,474,836,480"},
      {-1000, "-1,000"},
      {-999, "-999"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(DoorNumberText(number), text);
}

// --- The pending file error -------------------------------------------------------

TEST_F(ConsoleTest, ConsoleTextOutputStopsWithTheRuntimeErrorReport) {
  struct StopCase {
    const char* name;
    std::function<void()> operation;
  };
  const std::vector<StopCase> cases = {
      {"DoorWriteOrStop", [] { DoorWriteOrStop(kGreen, "text"); }},
      {"DoorWriteLnOrStop", [] { DoorWriteLnOrStop(kGreen, "text"); }},
      {"DoorWriteLnOrStop empty", [] { DoorWriteLnOrStop(kGreen, ""); }},
      {"DoorNewLineOrStop", [] { DoorNewLineOrStop(); }},
      {"AskYesNo", [] { AskYesNo(kQuestion, 'N'); }},
      {"ShowMenuOption", [] { ShowMenuOption("(C)onvert"); }},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bind(true, true);
    TypeKeys("y");
    g_console_errors.Store(DosResult::OfCode(5), "rename of comments.txt to comments.dat");
    // Each operation stops with the stored code 5 before writing its text or reading a key, so the
    // queued 'y' stays unread.
    EXPECT_EQ(ExitCodeOf(c.operation), 5);
    EXPECT_EQ(Transcript(Screen()).size(), 1u) << TranscriptText(Screen());
    EXPECT_EQ(RowText(Screen(), 0),
              "Runtime error 005 at rename of comments.txt to comments.dat: permission denied.");
    EXPECT_EQ(g_keys.size(), 1u) << "no key was read";
  }
}

TEST_F(ConsoleTest, RuntimeErrorReportHasThreeDigitsAndALineOfItsOwn) {
  PlainWriteIfNoError("Converting OBJECT file...");
  g_console_errors.Store(DosResult::OfCode(2), "open of objects.dat");
  // The progress text stays on row 0 and the report goes on row 1, so the stop ended the
  // half-written line before writing the report.
  PlainWriteLnIfNoError(" ");  // dropped: an error is pending
  EXPECT_EQ(ExitCodeOf([] { DoorNewLineOrStop(); }), 2);
  EXPECT_EQ(RowText(Screen(), 0), "Converting OBJECT file...");
  EXPECT_EQ(RowText(Screen(), 1), "Runtime error 002 at open of objects.dat: no such file.");

  Bind(true, true);
  g_console_errors.Store(DosResult::OfCode(103), "close of users.dat");
  g_console_errors.Store(DosResult::OfCode(101), "write of users.tmp");  // the later code wins
  EXPECT_EQ(ExitCodeOf([] { DoorWriteLnOrStop(kYellow, "Conversion Successful!"); }), 101);
  EXPECT_EQ(RowText(Screen(), 0),
            "Runtime error 101 at write of users.tmp: no room left on the disk.");
}

// A lost connection is no fault of the files: the line before the report
// says what to do; the report stays the last line.
TEST_F(ConsoleTest, ALostConnectionIsReportedWithItsAdviceBeforeTheReport) {
  // FileFailure carries a condition as well as the code. kConnectionLost puts an advice line above
  // the report, making exactly two lines.
  g_console_errors.Store(FileFailure(101, FileCondition::kConnectionLost), "write of CONVERT.LOG");
  EXPECT_EQ(ExitCodeOf([] { DoorNewLineOrStop(); }), 101);
  EXPECT_EQ(RowText(Screen(), 0),
            "Check the drive's connection (the network, its server), then run again.");
  EXPECT_EQ(RowText(Screen(), 1),
            "Runtime error 101 at write of CONVERT.LOG: the drive's connection was lost.");
  EXPECT_EQ(Transcript(Screen()).size(), 2u) << TranscriptText(Screen());
}

TEST_F(ConsoleTest, TheEraseStepsOfDoorPauseStopTheProgram) {
  // kFailFileOperation is queued before 'k'. The pause's text stays on row 0, and the report with
  // code 5 follows on row 1.
  g_keys = {kFailFileOperation, 'k'};
  EXPECT_EQ(ExitCodeOf([] { PressAKey(); }), 5);
  EXPECT_EQ(RowText(Screen(), 0), "-- Press a key --");
  EXPECT_EQ(RowText(Screen(), 1), "Runtime error 005 at delete of PLAYER1.MIL: permission denied.");
}

TEST_F(ConsoleTest, OperationsThatNeverStopTheProgram) {
  g_console_errors.Store(DosResult::OfCode(5), "delete of PLAYER1.MIL");
  TypeKeys("k");
  // ExitCodeOf gives -1 here: none of these operations stopped the program, although error 5 was
  // pending throughout.
  EXPECT_EQ(ExitCodeOf([] {
              DoorSetColor(kGreen);
              DoorClearScreen();
              DoorWriteOrStop(kYellow, "");
              EXPECT_EQ(DoorReadKey(), 'k');
              EXPECT_EQ(DoorNumberText(200), "200");
              PlainWriteIfNoError("plain text");
              PlainWriteLnIfNoError("plain line");
            }),
            -1);
  EXPECT_EQ(g_console_errors.code(), 5);
  EXPECT_THAT(g_written, Not(HasSubstr("plain"))) << "plain output is dropped";
  // The error is still pending afterwards, and the first operation that can stop the program
  // reports it.
  EXPECT_EQ(ExitCodeOf([] { DoorNewLineOrStop(); }), 5);
}

TEST_F(ConsoleTest, PlainOutputIsShownWhileNoErrorIsPending) {
  DoorWriteOrStop(kGreen, "A");
  PlainWriteLnIfNoError(" ");
  PlainWriteIfNoError("progress...");
  PlainWriteLnIfNoError(" ");
  TermScreen& screen = Screen();
  // PlainWriteLnIfNoError(" ") writes a space and then ends the line. Row 0 holds "A ", and row 1
  // holds the progress text plus its space, 12 cells, in the green that the first write left
  // current.
  EXPECT_EQ(RowText(screen, 0), "A ");
  EXPECT_EQ(RowText(screen, 1), "progress... ");
  EXPECT_EQ(ForegroundMap(ScreenRow(screen, 1)), std::string(12, '2'));
}

}  // namespace
