// convertb3 run for real: its menu, notes and confirmation in a
// pseudo-terminal read through libvterm, and its conversion run on pipes.

#include <gmock/gmock.h>
#include <signal.h>

#include "e2e_helpers.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Record sizes in bytes. Each beta-3 player record grows by one byte in the converted format, so a
// file of n records should end up n * 1276 bytes long.
constexpr size_t kPlayerB3Size = 1275;
constexpr size_t kPlayer08Size = 1276;
// Record counts for the files WriteGame writes. After conversion USERS.DAT should be 2 * 1276 =
// 2552 bytes and NPCS.DAT 3 * 1276 = 3828 bytes.
constexpr size_t kUsers = 2;
constexpr size_t kNpcs = 3;

// Fifty-two dashes, exactly the length of the title line drawn between two of these rules.
const std::string kRule(52, '-');
// The text keeps the double space before the "?". WaitForText and the transcript checks match it
// exactly, and its length gives the expected cursor column after the question.
const std::string kQuestion = "Go ahead with conversion  ? ([Y]/N)";
const std::string kPressAKey = "-- Press a key --";

// The menu screen from the top; the cursor waits after the ":".
const std::vector<ExpectedLine> kMenu = {
    EmptyLine(),
    Uniform(kRule, kCyanFg),
    Uniform("Vantrel Converter, 0.08 Dozu3 da Public 0.08 Version", kCyanFg),
    Uniform(kRule, kCyanFg),
    EmptyLine(),
    Uniform("This program will Convert your 0.08 BETA#3 Vantrel files", kGreenFg),
    Uniform("to the Public 0.08 format.", kGreenFg),
    Uniform("You should make a backup of your old .DAT files before", kGreenFg),
    Uniform("performing this conversion.", kGreenFg),
    EmptyLine(),
    Uniform("The following files will be converted :", kGreenFg),
    Uniform(" USERS.DAT", kWhiteFg),
    Uniform(" NPCS.DAT", kWhiteFg),
    EmptyLine(),
    Colored({{"(", kGreenFg}, {"C", kMagentaFg}, {")onvert", kGreenFg}}),
    Colored({{"(", kGreenFg}, {"L", kMagentaFg}, {")ast minute changes (IMPORTANT!)", kGreenFg}}),
    Colored({{"(", kGreenFg}, {"A", kMagentaFg}, {")bort", kGreenFg}}),
    Uniform(":", kGreenFg),
};
// Row of the ":" prompt, the last menu line. The menu has 18 lines, so this is 0-based row 17.
const int kPromptRow = static_cast<int>(kMenu.size()) - 1;

// Notes printed below the menu after L. The last line is the pause text, and the cursor stays at
// its end until a key is pressed.
const std::vector<ExpectedLine> kNotes = {
    EmptyLine(),
    Uniform("-*- Last Minute changes to the Final 0.08 Release -*-", kWhiteFg),
    EmptyLine(),
    Uniform("* New Editor option ; #95 (set gangwar limitations).", kGreenFg),
    Uniform("  With this new option you can prevent big \"bad\" teams", kGreenFg),
    Uniform("  from crushing small ones. See end of SAMPLE.CFG file for example.", kGreenFg),
    Uniform("* New Player Config option.", kGreenFg),
    Uniform("  Players can have the menus to Auto-Display (or not)", kGreenFg),
    Uniform("* Most wanted player/npc is now displayed in the daily news.", kGreenFg),
    Uniform("* Most Wanted Top 15 is available from Bounty menu.", kGreenFg),
    Uniform("* Alchemists who has entered their Order can now create", kGreenFg),
    Uniform("  very powerful poisons. These blendings are real KILLERS", kGreenFg),
    Uniform("* Alchemists standard poisons are MUCH stronger now.", kGreenFg),
    Uniform("* NPCs are now staying at the Inn more than before.", kGreenFg),
    Uniform("* Fixed some bugs in the Dungeons. Battles not aborted anymore.", kGreenFg),
    Uniform("* Players can put rewards on their own heads now.", kGreenFg),
    Uniform("* Added IMPORT and EXPORT options to Editor", kGreenFg),
    Uniform("  Objects can be exported and imported.", kGreenFg),
    Uniform(kPressAKey, kGreenFg),
};

// The menu alone on the screen, the cursor after its ":".
bool MenuShown(const TermScreen& term) {
  // Checks every screen row, not just the menu rows. Rows past the menu must be empty, so any text
  // left below the menu makes this false.
  for (int row = 0; row < term.rows; ++row) {
    std::string want = row < static_cast<int>(kMenu.size()) ? kMenu[row].text : "";
    if (RowText(term, row) != want) return false;
  }
  // Column 1 is just after the one-character ":" on the prompt row.
  CursorPos cursor = Cursor(term);
  return cursor.row == kPromptRow && cursor.col == 1;
}

// Fixture on the scratch directory `dir` from ScratchDirTest. Tests first fill it with WriteGame,
// then start the program there through Options.
class ConvertB3Test : public ScratchDirTest {
 protected:
  // Writes two small game files of beta-3 records, with 11 and 12 passed to WriteRecords. Also
  // writes comments.txt, which a conversion is expected to leave behind as comments.dat with the
  // same text.
  void WriteGame() {
    WriteRecords(dir, "USERS.DAT", kPlayerB3Size, kUsers, 11);
    WriteRecords(dir, "NPCS.DAT", kPlayerB3Size, kNpcs, 12);
    WriteFileText(JoinPath(dir, "comments.txt"), "comments\r\n");
  }

  RunOptions Options() const { return ProgramIn(CONVERTB3_PATH, dir); }

  // The result must be checked: false means PumpUntil stopped before MenuShown held.
  [[nodiscard]] bool WaitForMenu(PtyProcess& process) {
    return PumpUntil(process, [&] { return MenuShown(process.term); });
  }
};

// Runs the conversion with Y at the confirmation and returns the transcript.
std::string ConvertWithYes(PtyProcess& process) {
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a void function. A failed
  // step is recorded and the transcript is still returned for the caller's checks.
  EXPECT_TRUE(PumpUntil(process, [&] { return MenuShown(process.term); }));
  SendKeys(process, "c");
  EXPECT_TRUE(WaitForText(process, kQuestion));
  SendKeys(process, "y");
  EXPECT_TRUE(WaitForExit(process));
  return TranscriptText(process.term);
}

TEST_F(ConvertB3Test, MenuTextsAndColours) {
  WriteGame();
  PtyProcess process(Options());
  ASSERT_TRUE(WaitForMenu(process)) << ScreenText(process.term);
  ExpectLines(ScreenLines(process.term), 0, kMenu);
}

TEST_F(ConvertB3Test, QuestionMarkRedrawsOtherKeysDrawNothing) {
  WriteGame();
  DirSnapshot before = Snapshot(dir);
  PtyProcess process(Options());
  ASSERT_TRUE(WaitForMenu(process)) << ScreenText(process.term);
  // Something below the menu that a redraw clears away; the cursor is put
  // back where the program left it.
  FeedScreen(process.term, "\x1b[23;1Hleft over\x1b[18;2H");
  // Captures the screen including the left-over text. Any key that makes the program draw or move
  // the cursor would change this state.
  const std::string with_left_over = ScreenState(process.term);

  // Cursor keys end in menu letters: right is ESC [ C, up in application
  // mode ESC O A; Alt+L is ESC l.
  const char* keys[] = {"x", "1",      "y",      "n",     "\r",     "\n",
                        " ", "\x1b[C", "\x1bOA", "\x1bl", "\x1bOP", "\x1b"};
  // Each non-menu key must leave the state untouched, left-over text included. This shows the
  // program wrote nothing visible for it.
  for (const char* key : keys) {
    SCOPED_TRACE(testing::PrintToString(std::string(key)));
    ASSERT_TRUE(SendKeysAndWaitIdle(process, key)) << ScreenText(process.term);
    EXPECT_EQ(ScreenState(process.term), with_left_over);
  }

  // Offset into the raw output, so the search below only finds a title written after "?".
  size_t written_before = process.output.size();
  ASSERT_TRUE(SendKeysAndWaitIdle(process, "?"));
  // MenuShown also requires every row below the menu to be empty, so this proves the redraw
  // cleared the left-over text.
  EXPECT_TRUE(MenuShown(process.term)) << ScreenText(process.term);
  ExpectLines(ScreenLines(process.term), 0, kMenu);
  EXPECT_NE(process.output.find("Vantrel Converter, 0.08 Dozu3", written_before),
            std::string::npos);
  // The directory is compared while the process is still running: no key so far may have changed a
  // file.
  EXPECT_EQ(SnapshotDuringRun(dir), before);
}

TEST_F(ConvertB3Test, NotesBelowTheMenuThenPressAKeyLeavesNoTraceThenTheMenu) {
  WriteGame();
  for (const char* key : {"l", "L"}) {
    SCOPED_TRACE(key);
    PtyProcess process(Options());
    ASSERT_TRUE(WaitForMenu(process)) << ScreenText(process.term);
    SendKeys(process, key);
    ASSERT_TRUE(WaitForText(process, kPressAKey)) << ScreenText(process.term);

    // Written below the menu, which scrolled up without being cleared.
    std::vector<Line> lines = Transcript(process.term);
    ExpectLines(lines, 0, kMenu);
    ExpectLines(lines, kMenu.size(), kNotes);
    // Exactly the menu plus the notes: nothing else was printed before the pause.
    EXPECT_EQ(lines.size(), kMenu.size() + kNotes.size()) << TranscriptText(process.term);
    int press_row = FindRow(process.term, kPressAKey);
    EXPECT_EQ(Cursor(process.term).row, press_row);
    // The cursor must be right after the 17-character pause text on its own row.
    EXPECT_EQ(Cursor(process.term).col, static_cast<int>(kPressAKey.size()));

    SendKeys(process, "c");  // any key, even a menu key, only ends the pause
    ASSERT_TRUE(WaitForMenu(process)) << ScreenText(process.term);
    ExpectLines(ScreenLines(process.term), 0, kMenu);

    // The screen just before the menu was drawn again: the pause text
    // replaced by blanks and the cursor where the text began.
    std::string pause_row_text;
    CursorPos cursor_before_clear;
    bool pause_seen = false;
    int row = -1;
    // Replays the recorded output on a fresh screen, calling the lambda after each step; its true
    // ends the search. The first phase looks for the pause text with the cursor after it, and the
    // second phase follows that row until it goes empty.
    ReplayOutput(process.output, kScreenRows, kScreenCols, [&](const TermScreen& term) {
      if (!pause_seen) {
        // Only when the cursor could stand right after the pause text.
        if (Cursor(term).col != static_cast<int>(kPressAKey.size())) return false;
        row = FindRow(term, kPressAKey);
        pause_seen = row >= 0;
        return false;
      }
      // The row goes empty when the redraw clears the screen. The values saved on earlier steps
      // therefore describe the screen just before that clear.
      if (RowText(term, row).empty()) return true;  // the clear of the redraw
      pause_row_text = RowText(term, row);
      if (Cursor(term).row == row) cursor_before_clear = Cursor(term);
      return false;
    });
    ASSERT_TRUE(pause_seen);
    // Seventeen spaces means the pause text was overwritten with blanks rather than the line being
    // erased.
    EXPECT_EQ(pause_row_text, std::string(kPressAKey.size(), ' '));
    EXPECT_EQ(cursor_before_clear.row, row);
    EXPECT_EQ(cursor_before_clear.col, 0);
    // Neither the pause nor the redraw may end the program.
    EXPECT_FALSE(process.ended);
  }
}

TEST_F(ConvertB3Test, NoAtTheConfirmationRedrawsTheMenu) {
  WriteGame();
  DirSnapshot before = Snapshot(dir);
  PtyProcess process(Options());
  ASSERT_TRUE(WaitForMenu(process)) << ScreenText(process.term);
  // One process serves both letters; the second round starts from the menu redrawn after the first
  // "n".
  for (const char* keys : {"c", "C"}) {
    SCOPED_TRACE(keys);
    SendKeys(process, keys);
    ASSERT_TRUE(WaitForText(process, kQuestion)) << ScreenText(process.term);
    std::vector<Line> screen = ScreenLines(process.term);
    ExpectLines(screen, 0, kMenu);
    ExpectLines(screen, kMenu.size(), {Uniform(kQuestion, kGreenFg)});
    // The question sits on the line below the ":" row, with the cursor at its end.
    EXPECT_EQ(Cursor(process.term).row, kPromptRow + 1);
    EXPECT_EQ(Cursor(process.term).col, static_cast<int>(kQuestion.size()));

    size_t written_before = process.output.size();
    SendKeys(process, "n");
    ASSERT_TRUE(PumpUntil(process, [&] {
      // While the question is still showing, its row is not empty, so MenuShown fails. The
      // output-size check also ties the match to output written after "n".
      return process.output.size() > written_before && MenuShown(process.term);
    })) << ScreenText(process.term);
    ExpectLines(ScreenLines(process.term), 0, kMenu);
  }
  // The answer was echoed before the screen was cleared.
  bool echoed = false;
  ReplayOutput(process.output, kScreenRows, kScreenCols, [&](const TermScreen& term) {
    // Stops at the first replayed state whose question row reads the question followed by " No".
    echoed = RowText(term, kPromptRow + 1) == kQuestion + " No";
    return echoed;
  });
  EXPECT_TRUE(echoed);
  EXPECT_FALSE(process.ended);
  // A refused confirmation must leave every file as it was.
  EXPECT_EQ(SnapshotDuringRun(dir), before);
}

TEST_F(ConvertB3Test, EnterAcceptsAndConverts) {
  WriteGame();
  PtyProcess process(Options());
  ASSERT_TRUE(WaitForMenu(process)) << ScreenText(process.term);
  SendKeys(process, "c");
  ASSERT_TRUE(WaitForText(process, kQuestion)) << ScreenText(process.term);
  // Enter takes the bracketed default, Y, which the transcript then shows as " Yes".
  SendKeys(process, "\r");
  ASSERT_TRUE(WaitForExit(process)) << TranscriptText(process.term);
  EXPECT_TRUE(process.exit_info.exited);
  EXPECT_EQ(process.exit_info.code, 0) << TranscriptText(process.term);

  std::vector<Line> lines = Transcript(process.term);
  ExpectLines(lines, 0, kMenu);
  ExpectLines(lines, kMenu.size(),
              {
                  Uniform(kQuestion + " Yes", kGreenFg),
                  EmptyLine(),
                  EmptyLine(),
                  Uniform(" ", kGreenFg),
                  Uniform("Converting UserFile to 0.08 format... ", kGreenFg),
                  Uniform("Converting NPC file... ", kGreenFg),
                  Uniform(" ", kGreenFg),
                  Uniform("Conversion Successful!", kYellowFg),
                  Uniform(" ", kYellowFg),
              });
  // Nine lines follow the menu: the answered question, two empty lines, the progress lines and the
  // lines holding a single space.
  EXPECT_EQ(lines.size(), kMenu.size() + 9) << TranscriptText(process.term);
  // The closing line end leaves an empty line with the cursor below it.
  CursorPos cursor = Cursor(process.term);
  EXPECT_EQ(cursor.col, 0);
  ASSERT_GE(cursor.row, 2);
  EXPECT_EQ(RowText(process.term, cursor.row - 1), "");
  // Above the cursor come the empty line and then the final " " line written in yellow.
  EXPECT_EQ(RowText(process.term, cursor.row - 2), " ");
  ExpectTerminalRestored(process);

  EXPECT_EQ(SizeOf(dir, "USERS.DAT"), static_cast<long long>(kPlayer08Size * kUsers));
  EXPECT_EQ(SizeOf(dir, "NPCS.DAT"), static_cast<long long>(kPlayer08Size * kNpcs));
  // The temporary files used while converting must be gone afterwards.
  EXPECT_TRUE(NamesLike(dir, "users.tmp").empty());
  EXPECT_TRUE(NamesLike(dir, "npcs.tmp").empty());
  // comments.txt is carried over as comments.dat with the same bytes, and the old name no longer
  // exists.
  EXPECT_EQ(ContentsOf(dir, "comments.dat"), "comments\r\n");
  EXPECT_TRUE(NamesLike(dir, "comments.txt").empty());
}

TEST_F(ConvertB3Test, GeneratedGameConverts) {
  // MakeGame builds a beta-3 game of 12 users and 25 NPCs with side files. The converted sizes
  // expected below are 15312 and 31900 bytes.
  MakeGame("b3 " + dir + " --users 12 --npcs 25 --side-files");
  std::string comments = ContentsOf(dir, "comments.txt");
  PtyProcess process(Options());
  std::string transcript = ConvertWithYes(process);
  EXPECT_EQ(process.exit_info.code, 0) << transcript;
  EXPECT_THAT(transcript,
              HasSubstr("Converting UserFile to 0.08 format... \nConverting NPC file... \n"
                        " \nConversion Successful!\n \n"));
  ExpectTerminalRestored(process);
  EXPECT_EQ(SizeOf(dir, "USERS.DAT"), static_cast<long long>(kPlayer08Size * 12));
  EXPECT_EQ(SizeOf(dir, "NPCS.DAT"), static_cast<long long>(kPlayer08Size * 25));
  EXPECT_EQ(ContentsOf(dir, "comments.dat"), comments);
  // The converted files, the record of the conversion and the folder that
  // keeps the old files.
  EXPECT_EQ(ListDir(dir).size(), 5u) << testing::PrintToString(ListDir(dir));
  EXPECT_TRUE(PathExists(JoinPath(dir, "CONVERT.LOG")));
  EXPECT_TRUE(PathExists(JoinPath(dir, "OLDB3")));
}

TEST_F(ConvertB3Test, AbortTouchesNoFile) {
  WriteGame();
  // A comments.dat that already exists must survive an abort unchanged, like every other file.
  WriteFileText(JoinPath(dir, "comments.dat"), "older comments\r\n");
  DirSnapshot before = Snapshot(dir);
  for (const char* key : {"a", "A"}) {
    SCOPED_TRACE(key);
    PtyProcess process(Options());
    ASSERT_TRUE(WaitForMenu(process)) << ScreenText(process.term);
    SendKeys(process, key);
    ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
    EXPECT_TRUE(process.exit_info.exited);
    EXPECT_EQ(process.exit_info.code, 0);
    std::vector<Line> screen = ScreenLines(process.term);
    ExpectLines(screen, 0, kMenu);
    // "Aborted." takes the plain path, in the green left current.
    ExpectLines(screen, kMenu.size(), {Uniform("Aborted.", kGreenFg), EmptyLine()});
    // "Aborted." is on the line after the prompt, and the cursor is at the start of the empty line
    // below it.
    EXPECT_EQ(Cursor(process.term).row, kPromptRow + 2);
    EXPECT_EQ(Cursor(process.term).col, 0);
    ExpectTerminalRestored(process);
    EXPECT_EQ(Snapshot(dir), before);
  }
}

TEST_F(ConvertB3Test, CtrlCAtTheMenuRestoresTheTerminal) {
  WriteGame();
  DirSnapshot before = Snapshot(dir);
  PtyProcess process(Options());
  ASSERT_TRUE(WaitForMenu(process)) << ScreenText(process.term);
  // The Ctrl+C byte. The program must end by SIGINT rather than exiting, yet still leave the
  // terminal modes restored and the files untouched.
  SendKeys(process, "\x03");
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_TRUE(process.exit_info.signaled);
  EXPECT_EQ(process.exit_info.signal, SIGINT);
  ExpectTerminalRestored(process);
  EXPECT_EQ(Snapshot(dir), before);
}

// --- On pipes: no terminal -------------------------------------------------------

TEST_F(ConvertB3Test, PipedKeysWithDosLineEnds) {
  // One piped input and whether it should end in a converted game.
  struct Case {
    const char* input;
    bool converts;
  };
  // 'l' then any key for the pause, 'c', Enter (CR LF) for the default Yes;
  // or 'a' to abort.
  const Case cases[] = {{"lxc\r\n", true}, {"c\r\n", true}, {"cn\r\na\r\n", false}, {"a", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    // A fresh directory for each case, so a conversion in one case cannot affect the next.
    ScratchDir scratch;
    const std::string& game = scratch.path;
    WriteRecords(game, "USERS.DAT", kPlayerB3Size, kUsers, 11);
    WriteRecords(game, "NPCS.DAT", kPlayerB3Size, kNpcs, 12);
    DirSnapshot before = Snapshot(game);
    PipeRun run = RunWithPipes(ProgramIn(CONVERTB3_PATH, game), c.input);
    ASSERT_FALSE(run.timed_out);
    EXPECT_TRUE(run.exit_info.exited);
    EXPECT_EQ(run.exit_info.code, 0) << run.out << run.err;
    // With no terminal, the output must carry no escape sequences at all.
    EXPECT_THAT(run.out, Not(HasSubstr("\x1b")));
    if (c.converts) {
      EXPECT_THAT(run.out, HasSubstr(kQuestion + " Yes\r\n"));
      // Matched byte for byte, including the mix of bare LF and CR LF line ends that the program
      // writes.
      EXPECT_THAT(run.out, HasSubstr(" \nConversion Successful!\r\n \n\r\n"));
      EXPECT_EQ(SizeOf(game, "USERS.DAT"), static_cast<long long>(kPlayer08Size * kUsers));
    } else {
      // The abort path ends with the ":" prompt, CR LF, "Aborted." and a bare LF.
      std::string ending = ":\r\nAborted.\n";
      ASSERT_GE(run.out.size(), ending.size()) << run.out;
      EXPECT_EQ(run.out.substr(run.out.size() - ending.size()), ending) << run.out;
      EXPECT_EQ(Snapshot(game), before);
    }
  }
}

TEST_F(ConvertB3Test, EndOfInputAtTheMenuOrTheConfirmationTouchesNothing) {
  WriteGame();
  DirSnapshot before = Snapshot(dir);
  // Inputs that end before any decision: nothing, ignored keys only, during the pause after "l",
  // and at the confirmation after "c".
  for (const char* input : {"", "x?", "l", "c"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    PipeRun run = RunWithPipes(Options(), input);
    ASSERT_FALSE(run.timed_out);
    EXPECT_TRUE(run.exit_info.exited);
    EXPECT_NE(run.exit_info.code, 0);
    // Running out of input must fail with a non-zero code and a message on standard error, and
    // leave the files untouched.
    EXPECT_FALSE(run.err.empty()) << "no message on standard error";
    EXPECT_EQ(Snapshot(dir), before);
  }
  // The same checks when standard input is set up by RunWithNullInput rather than a pipe carrying
  // text.
  PipeRun run = RunWithNullInput(Options());
  EXPECT_NE(run.exit_info.code, 0);
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(Snapshot(dir), before);
}

}  // namespace
