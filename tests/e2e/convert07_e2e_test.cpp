// convert07 run for real: in a pseudo-terminal read through libvterm, and on
// pipes.

#include <gmock/gmock.h>
#include <signal.h>
#include <termios.h>

#include <filesystem>

#include "e2e_helpers.h"
#include "exit_codes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Bytes per record in each format; a file's size is its record size times its record count, e.g.
// USERS.DAT goes from 3 × 1216 = 3648 to 3 × 1276 = 3828 bytes.
constexpr size_t kPlayer07Size = 1216;
constexpr size_t kPlayer08Size = 1276;
constexpr size_t kObject07Size = 890;
constexpr size_t kObject08Size = 892;

// Record counts that WriteRecordFiles writes and ExpectRecordFilesConverted checks.
constexpr size_t kUsers = 3;
constexpr size_t kNpcs = 2;
constexpr size_t kObjects = 4;

// Matched exactly, including the two spaces before the question mark.
const std::string kQuestion = "Go ahead with conversion  ? (Y/[N])";
// 39 dashes, the length of the title line "Vantrel Converter, version 0.07 to 0.08".
const std::string kRule(39, '-');

// The screen from the top down to the question, as the banner leaves it.
const std::vector<ExpectedLine> kBanner = {
    EmptyLine(),
    Uniform(kRule, kCyanFg),
    Uniform("Vantrel Converter, version 0.07 to 0.08", kCyanFg),
    Uniform(kRule, kCyanFg),
    EmptyLine(),
    Uniform("This program will Convert your 0.07 Vantrel files :", kGreenFg),
    Uniform(" USERS.DAT", kWhiteFg),
    Uniform(" NPCS.DAT", kWhiteFg),
    Uniform(" OBJECTS.DAT", kWhiteFg),
    Uniform("to the new 0.08 format.", kGreenFg),
    Uniform("You should make a backup of your old .DAT files before", kGreenFg),
    Uniform("performing this conversion.", kGreenFg),
    EmptyLine(),
    EmptyLine(),
};
// Rows count from 0, so the question sits on row 14, just below the 14 banner rows.
const int kQuestionRow = static_cast<int>(kBanner.size());

// The lines after the last step's output; the " " entries are rows holding a single space, each in
// its own colour.
const std::vector<ExpectedLine> kClosing = {
    Uniform(" ", kGreenFg),
    Uniform("Conversion Successful!", kYellowFg),
    Uniform(" ", kYellowFg),
    Uniform("Don't forget to enter the EDITOR.EXE program", kGreenFg),
    Uniform("and configure the new options #87 - 94.", kGreenFg),
    EmptyLine(),
    Uniform("This version of Vantrel allows you to choose between the", kGreenFg),
    Uniform("CLASSIC and NEW mode.", kGreenFg),
    Uniform("If you decide to run Vantrel in CLASSIC mode, then you", kGreenFg),
    Uniform("must not forget to reset the WEAPON and ARMOR files", kGreenFg),
    Uniform("from the Editor program.", kGreenFg),
    Uniform("Vantrel Classic will limit the equipment the players can", kGreenFg),
    Uniform("have to only 1 weapon and 1 armor, as in the earlier", kGreenFg),
    Uniform("versions of the game.", kGreenFg),
};

class Convert07Test : public ScratchDirTest {
 protected:
  // Writes the three record files in the 0.07 format with the counts above.
  void WriteRecordFiles() {
    WriteRecords(dir, "USERS.DAT", kPlayer07Size, kUsers, 1);
    WriteRecords(dir, "NPCS.DAT", kPlayer07Size, kNpcs, 2);
    WriteRecords(dir, "OBJECTS.DAT", kObject07Size, kObjects, 3);
  }

  RunOptions Options() const { return ProgramIn(CONVERT07_PATH, dir); }

  // Answers the question with y and waits for the end of the run.
  void AnswerYes(PtyProcess& process) {
    // On failure, the screen or transcript is printed to show where the run stood.
    ASSERT_TRUE(WaitForText(process, kQuestion)) << ScreenText(process.term);
    SendKeys(process, "y");
    ASSERT_TRUE(WaitForExit(process)) << TranscriptText(process.term);
  }

  void ExpectRecordFilesConverted() {
    // Each converted size is the 0.08 record size times the count, and no temporary file may
    // remain.
    EXPECT_EQ(SizeOf(dir, "USERS.DAT"), static_cast<long long>(kPlayer08Size * kUsers));
    EXPECT_EQ(SizeOf(dir, "NPCS.DAT"), static_cast<long long>(kPlayer08Size * kNpcs));
    EXPECT_EQ(SizeOf(dir, "OBJECTS.DAT"), static_cast<long long>(kObject08Size * kObjects));
    for (const char* temporary : {"users.tmp", "npcs.tmp", "objects.tmp"}) {
      EXPECT_TRUE(NamesLike(dir, temporary).empty()) << temporary << " left behind";
    }
  }
};

TEST_F(Convert07Test, BannerAndQuestionThenNoAborts) {
  WriteRecordFiles();
  // The directory's state before the run; answering no must leave it identical.
  DirSnapshot before = Snapshot(dir);
  PtyProcess process(Options());
  ASSERT_TRUE(WaitForText(process, kQuestion)) << ScreenText(process.term);

  std::vector<Line> lines = Transcript(process.term);
  ExpectLines(lines, 0, kBanner);
  ExpectLines(lines, kBanner.size(), {Uniform(kQuestion, kGreenFg)});
  // The key is awaited right after the suffix.
  EXPECT_EQ(Cursor(process.term).row, kQuestionRow);
  // The question is 35 characters long, so the cursor waits at column 35 of row 14.
  EXPECT_EQ(Cursor(process.term).col, static_cast<int>(kQuestion.size()));

  SendKeys(process, "n");
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_TRUE(process.exit_info.exited);
  EXPECT_EQ(process.exit_info.code, 0);
  lines = Transcript(process.term);
  ExpectLines(lines, 0, kBanner);
  // "Aborted." takes the plain path: it shows in the colour left current.
  ExpectLines(lines, kBanner.size(),
              {Uniform(kQuestion + " No", kGreenFg), EmptyLine(), Uniform("Aborted.", kGreenFg)});
  // Three rows follow the banner: the answered question, a blank row, and "Aborted.".
  EXPECT_EQ(lines.size(), kBanner.size() + 3) << TranscriptText(process.term);
  ExpectTerminalRestored(process);
  EXPECT_EQ(Snapshot(dir), before);
}

TEST_F(Convert07Test, YesNoAndEnterAnswerAsTyped) {
  struct Case {
    const char* keys;
    bool yes;
  };
  // Enter, sent as CR or as LF, takes the default answer [N].
  const Case cases[] = {{"Y", true},  {"y", true},   {"N", false},
                        {"n", false}, {"\r", false}, {"\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(std::string(c.keys)));
    // Each case gets a fresh directory, since the yes cases convert the files.
    ScratchDir scratch;
    const std::string& game = scratch.path;
    WriteRecords(game, "USERS.DAT", kPlayer07Size, kUsers, 1);
    WriteRecords(game, "NPCS.DAT", kPlayer07Size, kNpcs, 2);
    WriteRecords(game, "OBJECTS.DAT", kObject07Size, kObjects, 3);
    DirSnapshot before = Snapshot(game);

    PtyProcess process(ProgramIn(CONVERT07_PATH, game));
    ASSERT_TRUE(WaitForText(process, kQuestion)) << ScreenText(process.term);
    SendKeys(process, c.keys);
    ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);

    std::string transcript = TranscriptText(process.term);
    std::vector<Line> lines = Transcript(process.term);
    ASSERT_GT(lines.size(), kBanner.size());
    // The answer is echoed after the question as " Yes" or " No".
    EXPECT_EQ(LineText(lines[kBanner.size()]), kQuestion + (c.yes ? " Yes" : " No"));
    EXPECT_TRUE(process.exit_info.exited);
    EXPECT_EQ(process.exit_info.code, 0);
    EXPECT_EQ(transcript.find("Aborted.") != std::string::npos, !c.yes) << transcript;
    EXPECT_EQ(transcript.find("Conversion Successful!") != std::string::npos, c.yes) << transcript;
    if (c.yes) {
      EXPECT_EQ(SizeOf(game, "USERS.DAT"), static_cast<long long>(kPlayer08Size * kUsers));
    } else {
      EXPECT_EQ(Snapshot(game), before);
    }
    ExpectTerminalRestored(process);
  }
}

TEST_F(Convert07Test, OtherKeysAndFunctionKeysChangeNothing) {
  WriteRecordFiles();
  DirSnapshot before = Snapshot(dir);
  PtyProcess process(Options());
  ASSERT_TRUE(WaitForText(process, kQuestion)) << ScreenText(process.term);
  // The whole screen state at the question; no ignored key may change any of it.
  const std::string at_question = ScreenState(process.term);

  // Escape on its own comes last: the answer typed after it must count.
  const char* keys[] = {
      "x",        "1", " ", "\t", "\x7f", "\b", "q",
      "\x1b[A",    // cursor up
      "\x1b[D",    // cursor left
      "\x1bOP",    // F1
      "\x1b[15~",  // F5
      "\x1b[3~",   // Delete
      "\x1bn",     // Alt+N
      "\x1by",     // Alt+Y
      "\x1b",      // Escape
  };
  for (const char* key : keys) {
    SCOPED_TRACE(testing::PrintToString(std::string(key)));
    // Waits until the program has handled the key, so the comparison below sees its effect.
    ASSERT_TRUE(SendKeysAndWaitIdle(process, key)) << ScreenText(process.term);
    EXPECT_EQ(ScreenState(process.term), at_question);
  }
  // No ignored key may end the program.
  EXPECT_FALSE(process.ended);
  SendKeys(process, "N");
  ASSERT_TRUE(WaitForExit(process));
  std::vector<Line> lines = Transcript(process.term);
  ASSERT_GT(lines.size(), kBanner.size());
  EXPECT_EQ(LineText(lines[kBanner.size()]), kQuestion + " No");
  EXPECT_EQ(process.exit_info.code, 0);
  EXPECT_EQ(Snapshot(dir), before);
}

TEST_F(Convert07Test, SignalsAtTheQuestionRestoreTheTerminal) {
  struct Case {
    const char* name;
    const char* key;  // sent as a key, or nullptr to send the signal with kill
    int signal_number;
  };
  const Case cases[] = {
      {"Ctrl-C", "\x03", SIGINT}, {"SIGTERM", nullptr, SIGTERM}, {"SIGHUP", nullptr, SIGHUP}};
  WriteRecordFiles();
  DirSnapshot before = Snapshot(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProcess process(Options());
    ASSERT_TRUE(WaitForText(process, kQuestion)) << ScreenText(process.term);
    // The pen is green after the question, so the reset is visible.
    ASSERT_EQ(CurrentPen(process.term).fg, 2);
    if (c.key != nullptr) {
      SendKeys(process, c.key);
    } else {
      ASSERT_EQ(kill(process.pid, c.signal_number), 0);
    }
    ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
    // The program must end by the signal itself, not with an exit code, and still leave the
    // terminal as it found it.
    EXPECT_TRUE(process.exit_info.signaled);
    EXPECT_EQ(process.exit_info.signal, c.signal_number);
    ExpectTerminalRestored(process);
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// Ctrl-Z under a shell with job control: the shell gets its terminal back in
// the default colours, and after fg the keys are read one by one without echo
// again.
TEST_F(Convert07Test, CtrlZHandsTheTerminalBackAndFgTakesTheKeyModeAgain) {
  WriteRecordFiles();
  DirSnapshot before = Snapshot(dir);
  // Started from a shell, so that Ctrl-Z stops the job and the shell reports "Stopped".
  PtyProcess process(ShellIn(dir));
  ASSERT_TRUE(WaitForText(process, kShellPrompt)) << ScreenText(process.term);
  SendKeys(process, std::string(CONVERT07_PATH) + "\r");
  ASSERT_TRUE(WaitForText(process, kQuestion)) << ScreenText(process.term);
  ASSERT_EQ(CurrentPen(process.term).fg, 2);

  // 0x1a is Ctrl-Z.
  SendKeys(process, "\x1a");
  ASSERT_TRUE(WaitForText(process, "Stopped")) << ScreenText(process.term);
  EXPECT_EQ(CurrentPen(process.term).fg, kDefaultColor) << "the shell's prompt is not green";

  SendKeys(process, "fg\r");
  // The shell hands the job back its terminal in line mode with echo; the
  // program takes its key mode again as it continues.
  auto in_key_mode = [&process] {
    struct termios settings = TerminalSettings(process);
    // Key mode means both ICANON and ECHO are off.
    return (settings.c_lflag & (ICANON | ECHO)) == 0;
  };
  ASSERT_TRUE(PumpUntil(process, in_key_mode)) << ScreenText(process.term);
  // The x is ignored and the n answers the question.
  SendKeys(process, "xn");
  ASSERT_TRUE(WaitForText(process, "Aborted.")) << ScreenText(process.term);
  int row = FindRow(process.term, "Aborted.");
  // At least 2, since the row two above "Aborted." is read next.
  ASSERT_GE(row, 2);
  // Below the shell's own lines the question is shown again and answered
  // there; the x was neither echoed nor taken as an answer.
  EXPECT_EQ(RowText(process.term, row - 2), kQuestion + " No") << ScreenText(process.term);
  // Waits for the shell's prompt again, then leaves the shell so the process can end.
  ASSERT_TRUE(WaitForPromptBelow(process, "Aborted.")) << ScreenText(process.term);
  SendKeys(process, "exit\r");
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_EQ(Snapshot(dir), before);
}

TEST_F(Convert07Test, YesConvertsEverythingWithProgressSideFilesAndAdvice) {
  WriteRecordFiles();
  WriteFileText(JoinPath(dir, "NEWS.TXT"), "news of the day\r\n");
  WriteFileText(JoinPath(dir, "FAME.TXT"), "old fame\r\n");
  WriteFileText(JoinPath(dir, "FAME.DAT"), "fame kept\r\n");
  // The expected results treat PLAYER1, player7 and PLAYER200 as deletable, and PLAYER0, PLAYER201
  // and PLAYER007 as kept; the count line says 3.
  for (const char* name : {"PLAYER1.MIL", "player7.mil", "PLAYER200.MIL", "PLAYER0.MIL",
                           "PLAYER201.MIL", "PLAYER007.MIL"}) {
    WriteFileText(JoinPath(dir, name), name);
  }
  WriteFileText(JoinPath(dir, "comments.txt"), "a comment\r\n");

  PtyProcess process(Options());
  ASSERT_TRUE(WaitForText(process, kQuestion)) << ScreenText(process.term);
  SendKeys(process, "Y");
  ASSERT_TRUE(WaitForExit(process)) << TranscriptText(process.term);
  EXPECT_TRUE(process.exit_info.exited);
  EXPECT_EQ(process.exit_info.code, 0) << TranscriptText(process.term);

  std::vector<Line> lines = Transcript(process.term);
  ExpectLines(lines, 0, kBanner);
  // The two blank rows follow the question; each progress line ends with a space and has a row of
  // its own. comments.txt is renamed without a line on screen.
  std::vector<ExpectedLine> after_question = {
      Uniform(kQuestion + " Yes", kGreenFg),
      EmptyLine(),
      EmptyLine(),
      // The plain lines show in the colour left current: green.
      Uniform(" ", kGreenFg),
      Uniform("Converting USERFILE to 0.08 format... ", kGreenFg),
      Uniform("Converting NPC FILE... ", kGreenFg),
      Uniform("Converting OBJECT file... ", kGreenFg),
      EmptyLine(),
      Uniform("Renaming...", kGreenFg),
      Colored({{" NEWS.TXT  => NEWS.DAT", kWhiteFg}, {" ...DONE.", kMagentaFg}}),
      Colored({{" YNEWS.TXT => YNEWS.DAT", kWhiteFg}, {" ...NOT FOUND.", kMagentaFg}}),
      Colored({{" FAME.TXT  => FAME.DAT", kWhiteFg}, {" ...FAME.DAT already exists.", kMagentaFg}}),
      EmptyLine(),
      Uniform("Deleting old .MIL files...", kGreenFg),
      Colored({{"3", kWhiteFg}, {" files deleted.", kGreenFg}}),
  };
  after_question.insert(after_question.end(), kClosing.begin(), kClosing.end());
  ExpectLines(lines, kBanner.size(), after_question);
  // Nothing may follow the closing lines.
  EXPECT_EQ(lines.size(), kBanner.size() + after_question.size()) << TranscriptText(process.term);
  // The closing line end: an empty line below the advice, the cursor under it.
  CursorPos cursor = Cursor(process.term);
  EXPECT_EQ(cursor.col, 0);
  ASSERT_GE(cursor.row, 2);
  EXPECT_EQ(RowText(process.term, cursor.row - 1), "");
  EXPECT_EQ(RowText(process.term, cursor.row - 2), "versions of the game.");
  ExpectTerminalRestored(process);

  ExpectRecordFilesConverted();
  EXPECT_EQ(ContentsOf(dir, "NEWS.DAT"), "news of the day\r\n");
  EXPECT_TRUE(NamesLike(dir, "NEWS.TXT").empty());
  // FAME.DAT already exists, so FAME.TXT is left as it is and FAME.DAT keeps its own contents.
  EXPECT_EQ(ContentsOf(dir, "FAME.TXT"), "old fame\r\n");
  EXPECT_EQ(ContentsOf(dir, "FAME.DAT"), "fame kept\r\n");
  EXPECT_TRUE(NamesLike(dir, "YNEWS.DAT").empty());
  for (const char* gone : {"PLAYER1.MIL", "PLAYER7.MIL", "PLAYER200.MIL"}) {
    EXPECT_TRUE(NamesLike(dir, gone).empty()) << gone;
  }
  for (const char* kept : {"PLAYER0.MIL", "PLAYER201.MIL", "PLAYER007.MIL"}) {
    EXPECT_EQ(ContentsOf(dir, kept), kept);
  }
  // comments.txt becomes comments.dat, in lower case.
  EXPECT_EQ(ContentsOf(dir, "comments.dat"), "a comment\r\n");
  EXPECT_TRUE(NamesLike(dir, "comments.txt").empty());
}

TEST_F(Convert07Test, GeneratedGameWithEveryMailFile) {
  // 12 users, 25 NPCs, 40 objects, all the side files and 200 .MIL files.
  MakeGame("07 " + dir + " --users 12 --npcs 25 --objects 40 --side-files --mil 200");
  std::string news = ContentsOf(dir, "NEWS.TXT");
  std::string ynews = ContentsOf(dir, "YNEWS.TXT");
  std::string fame = ContentsOf(dir, "FAME.TXT");
  std::string comments = ContentsOf(dir, "comments.txt");

  PtyProcess process(Options());
  ASSERT_NO_FATAL_FAILURE(AnswerYes(process));
  EXPECT_EQ(process.exit_info.code, 0) << TranscriptText(process.term);

  std::vector<Line> lines = Transcript(process.term);
  int renaming = FindLine(lines, "Renaming...");
  ASSERT_GE(renaming, 0) << TranscriptText(process.term);
  ExpectLines(lines, static_cast<size_t>(renaming),
              {
                  Uniform("Renaming...", kGreenFg),
                  Colored({{" NEWS.TXT  => NEWS.DAT", kWhiteFg}, {" ...DONE.", kMagentaFg}}),
                  Colored({{" YNEWS.TXT => YNEWS.DAT", kWhiteFg}, {" ...DONE.", kMagentaFg}}),
                  Colored({{" FAME.TXT  => FAME.DAT", kWhiteFg}, {" ...DONE.", kMagentaFg}}),
                  EmptyLine(),
                  Uniform("Deleting old .MIL files...", kGreenFg),
                  Colored({{"200", kWhiteFg}, {" files deleted.", kGreenFg}}),
              });
  // The seven rows checked above take indices renaming through renaming + 6, so the closing lines
  // start at renaming + 7.
  ExpectLines(lines, static_cast<size_t>(renaming) + 7, kClosing);
  ExpectTerminalRestored(process);

  EXPECT_EQ(SizeOf(dir, "USERS.DAT"), static_cast<long long>(kPlayer08Size * 12));
  EXPECT_EQ(SizeOf(dir, "NPCS.DAT"), static_cast<long long>(kPlayer08Size * 25));
  EXPECT_EQ(SizeOf(dir, "OBJECTS.DAT"), static_cast<long long>(kObject08Size * 40));
  EXPECT_EQ(ContentsOf(dir, "NEWS.DAT"), news);
  EXPECT_EQ(ContentsOf(dir, "YNEWS.DAT"), ynews);
  EXPECT_EQ(ContentsOf(dir, "FAME.DAT"), fame);
  EXPECT_EQ(ContentsOf(dir, "comments.dat"), comments);
  std::vector<std::string> names = ListDir(dir);
  // The converted files, the record of the conversion and the folder that
  // keeps the old files.
  EXPECT_EQ(names.size(), 9u) << testing::PrintToString(names);
  EXPECT_TRUE(PathExists(JoinPath(dir, "CONVERT.LOG")));
  EXPECT_TRUE(PathExists(JoinPath(dir, "OLD07")));
}

// Every .MIL name found counts, also when a second spelling of it is still
// there after the delete: the delete takes the exact spelling first.
TEST_F(Convert07Test, EverySpellingOfAMilFileIsDeletedAndCounted) {
  std::filesystem::copy(SAMPLE_DIR "/game07", dir, std::filesystem::copy_options::recursive);
  WriteFileText(JoinPath(dir, "player1.mil"), "a second spelling");
  std::vector<std::string> mil_files;
  for (const std::string& name : ListDir(dir)) {
    if (name.ends_with(".MIL") || name.ends_with(".mil")) mil_files.push_back(name);
  }
  // Checks that the copied sample holds PLAYER1 to PLAYER5 in upper case plus the added lower-case
  // player1.mil, listed in this order.
  ASSERT_EQ(mil_files, (std::vector<std::string>{"PLAYER1.MIL", "PLAYER2.MIL", "PLAYER3.MIL",
                                                 "PLAYER4.MIL", "PLAYER5.MIL", "player1.mil"}));

  PtyProcess process(Options());
  ASSERT_NO_FATAL_FAILURE(AnswerYes(process));
  EXPECT_EQ(process.exit_info.code, 0) << TranscriptText(process.term);

  std::vector<Line> lines = Transcript(process.term);
  int deleting = FindLine(lines, "Deleting old .MIL files...");
  ASSERT_GE(deleting, 0) << TranscriptText(process.term);
  // Six deleted: the five upper-case files plus the second spelling of PLAYER1.
  ExpectLines(lines, static_cast<size_t>(deleting),
              {
                  Uniform("Deleting old .MIL files...", kGreenFg),
                  Colored({{"6", kWhiteFg}, {" files deleted.", kGreenFg}}),
              });
  // Neither spelling of PLAYER1.MIL is left.
  EXPECT_EQ(NamesLike(dir, "PLAYER1.MIL"), std::vector<std::string>{});
  for (const char* gone : {"PLAYER2.MIL", "PLAYER3.MIL", "PLAYER4.MIL", "PLAYER5.MIL"}) {
    EXPECT_TRUE(NamesLike(dir, gone).empty()) << gone;
  }
}

TEST_F(Convert07Test, WithoutColourSettingsTheScreenShowsNoColours) {
  WriteRecordFiles();
  // Each setting is tried on its own.
  for (const char* setting : {"NO_COLOR=1", "TERM=dumb"}) {
    SCOPED_TRACE(setting);
    RunOptions options = Options();
    options.env = {setting};
    PtyProcess process(options);
    ASSERT_TRUE(WaitForText(process, kQuestion)) << ScreenText(process.term);
    SendKeys(process, "n");
    ASSERT_TRUE(WaitForExit(process));
    EXPECT_EQ(process.exit_info.code, 0);
    std::vector<Line> lines = Transcript(process.term);
    ASSERT_GE(FindLine(lines, "Aborted."), 0) << TranscriptText(process.term);
    for (const Line& line : lines) {
      std::string text = LineText(line);
      // Each map has one '.' for each character of the line.
      EXPECT_EQ(ForegroundMap(line), std::string(text.size(), '.')) << text;
      EXPECT_EQ(BackgroundMap(line), std::string(text.size(), '.')) << text;
    }
    ExpectTerminalRestored(process);
  }
}

TEST_F(Convert07Test, AnAnswerTypedAheadIsTaken) {
  WriteRecordFiles();
  PtyProcess process(Options());
  // Typed at once, before or while the banner is written.
  SendKeys(process, "y");
  ASSERT_TRUE(WaitForExit(process)) << TranscriptText(process.term);
  EXPECT_EQ(process.exit_info.code, 0);
  std::vector<Line> lines = Transcript(process.term);
  ExpectLines(lines, 0, kBanner);
  ASSERT_GT(lines.size(), kBanner.size());
  EXPECT_EQ(LineText(lines[kBanner.size()]), kQuestion + " Yes");
  ExpectRecordFilesConverted();
}

// --- On pipes: no terminal -------------------------------------------------------

TEST_F(Convert07Test, PipedNAbortsWithPlainText) {
  WriteRecordFiles();
  DirSnapshot before = Snapshot(dir);
  // "x\r\n" tests an ignored key followed by Enter, which answers No as the default.
  for (const char* input : {"n", "N", "\n", "x\r\n", "n\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    PipeRun run = RunWithPipes(Options(), input);
    ASSERT_FALSE(run.timed_out);
    EXPECT_TRUE(run.exit_info.exited);
    EXPECT_EQ(run.exit_info.code, 0) << run.err;
    // On a pipe, no escape sequence is written at all.
    EXPECT_THAT(run.out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(run.out, HasSubstr("Vantrel Converter, version 0.07 to 0.08\r\n"));
    // Console lines end with "\r\n", while the plain "Aborted." ends with a bare "\n".
    std::string ending = kQuestion + " No\r\n\r\nAborted.\n";
    ASSERT_GE(run.out.size(), ending.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - ending.size()), ending) << run.out;
    EXPECT_EQ(Snapshot(dir), before);
  }
}

TEST_F(Convert07Test, PipedYConvertsWithPlainText) {
  WriteRecordFiles();
  PipeRun run = RunWithPipes(Options(), "y");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_info.code, 0) << run.out << run.err;
  EXPECT_THAT(run.out, Not(HasSubstr("\x1b")));
  // The same split holds on a pipe: the plain " " and progress lines end with "\n", and the
  // console's blank line and "Renaming..." end with "\r\n".
  EXPECT_THAT(run.out,
              HasSubstr(kQuestion + " Yes\r\n\r\n\r\n \nConverting USERFILE to 0.08 format... \n"
                                    "Converting NPC FILE... \nConverting OBJECT file... \n\r\n"
                                    "Renaming...\r\n"));
  EXPECT_THAT(run.out, HasSubstr(" \nConversion Successful!\r\n \n"));
  ExpectRecordFilesConverted();
}

TEST_F(Convert07Test, EndOfInputBeforeAnAnswerTouchesNothing) {
  WriteRecordFiles();
  DirSnapshot before = Snapshot(dir);
  struct Case {
    const char* name;
    const char* device;  // nullptr: the input on a pipe
    const char* input;
  };
  // /dev/null ends the input at once; the pipe ends after keys that are all ignored; /dev/zero
  // never ends but gives only NUL bytes.
  const Case cases[] = {
      {"/dev/null", "/dev/null", ""},
      {"ignored keys only", nullptr, "xz1"},
      // NUL bytes for ever: no key will come.
      {"/dev/zero", "/dev/zero", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeRun run = c.device != nullptr ? RunWithInputFrom(Options(), c.device)
                                      : RunWithPipes(Options(), c.input);
    // The program must end by itself, even on /dev/zero's endless input.
    ASSERT_FALSE(run.timed_out);
    EXPECT_TRUE(run.exit_info.exited);
    // With no answer, the run exits with kExitNoInput, writes to standard error, and changes
    // nothing.
    EXPECT_EQ(run.exit_info.code, kExitNoInput);
    EXPECT_FALSE(run.err.empty()) << "no message on standard error";
    EXPECT_THAT(run.out, Not(HasSubstr("Aborted.")));
    EXPECT_EQ(Snapshot(dir), before);
  }
}

}  // namespace
