// Both programs run for real on the operator's likely mistakes: a second
// run, a rerun after an error and its fix, the wrong program, a directory
// that is no game directory; and on the options --check (which must read
// only), --help, --version, a game-directory argument and bad arguments.

#include <gmock/gmock.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <utility>

#include "e2e_helpers.h"
#include "programs.h"
#include "record_claims.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kLightRedFg = '9';
constexpr char kLightGreyFg = '7';

// make_game's name of the release the other program converts.
std::string OtherRelease(const Program& program) {
  return &program == &kConvert07 ? kConvertB3.release : kConvert07.release;
}

// A record file's name as the screens write it: "USERS.DAT".
std::string UpperName(const RecordFileOf& file) {
  std::string name = file.name;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

const std::string kLeftLine = " in the 0.08 format already, left as it is.";

// Every entry with its contents, owner, group, mode, inode, size and
// modification time, to show that nothing was rewritten, not even with the
// same bytes.
DirState StatSnapshot(const std::string& dir) {
  return StateOf(dir, kOwnerAndMode | kIdentity);
}

size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

class FoolproofTest : public ScratchDirTest {
 protected:
  // A game directory of the release, the same bytes for the same name.
  std::string MakeInstallation(const std::string& name, const std::string& release) {
    const std::string game = JoinPath(dir, name);
    MakeGame(release + " " + game + " --side-files --users 30 --npcs 20 --seed 9");
    return game;
  }

  static PipeRun Run(const Program& program, const std::string& game, const std::string& keys,
                     std::vector<std::string> args = {}) {
    RunOptions options = ProgramIn(program.path, game);
    options.args = std::move(args);
    return RunWithPipes(options, keys);
  }

  // A game directory of the program's release, converted once by a version
  // that kept no record of the conversion (CONVERT.LOG is removed): the
  // files alone decide what a later run does.
  std::string ConvertedInstallation(const Program& program, const std::string& name) {
    const std::string game = MakeInstallation(name, program.release);
    PipeRun first = Run(program, game, program.keys);
    EXPECT_EQ(first.exit_info.code, 0) << first.out;
    EXPECT_TRUE(PathExists(JoinPath(game, "CONVERT.LOG")));
    RemoveTree(JoinPath(game, "CONVERT.LOG"));
    return game;
  }

  // The directory holds the converted files and, beside them, the record a
  // run that went ahead made, finished.
  static void ExpectConvertedAndRecorded(const std::string& game, const DirSnapshot& converted) {
    const DirSnapshot now = Snapshot(game);
    EXPECT_TRUE(WithoutRecord(now) == WithoutRecord(converted));
    EXPECT_EQ(RecordIn(now).state, RecordState::kFinished);
  }
};

// A second run on the program's own output changes no byte and no name, says
// for each record file that it is left as it is, and ends as a normal run.
TEST_F(FoolproofTest, SecondRunThroughAPipeChangesNothing) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = ConvertedInstallation(*program, program->name);
    const DirSnapshot converted = Snapshot(game);

    PipeRun second = Run(*program, game, program->keys);
    EXPECT_TRUE(second.exit_info.exited);
    EXPECT_EQ(second.exit_info.code, 0) << second.out;
    EXPECT_EQ(Occurrences(second.out, kLeftLine), program->record_files.size()) << second.out;
    for (const RecordFileOf& file : program->record_files) {
      EXPECT_THAT(second.out, HasSubstr(UpperName(file) +
                                        " is in the 0.08 format already: it is left as it is."));
    }
    EXPECT_THAT(second.out, HasSubstr("Conversion Successful!"));
    ExpectConvertedAndRecorded(game, converted);
  }
}

// In the terminal: the files left as they are are named, in white, between
// the banner and the question; the steps say it again.
TEST_F(FoolproofTest, SecondRunOfConvert07InTheTerminal) {
  const std::string game = ConvertedInstallation(kConvert07, "game");
  const DirSnapshot converted = Snapshot(game);
  PtyProcess process(ProgramIn(CONVERT07_PATH, game));
  ASSERT_TRUE(WaitForText(process, "Go ahead with conversion  ? (Y/[N])"))
      << ScreenText(process.term);
  const std::vector<Line> lines = ScreenLines(process.term);
  const int first = FindLine(lines, "performing this conversion.");
  ASSERT_GE(first, 0) << ScreenText(process.term);
  ExpectLines(lines, first + 1,
              {EmptyLine(), EmptyLine(),
               Uniform("USERS.DAT is in the 0.08 format already: it is left as it is.", kWhiteFg),
               Uniform("NPCS.DAT is in the 0.08 format already: it is left as it is.", kWhiteFg),
               Uniform("OBJECTS.DAT is in the 0.08 format already: it is left as it is.", kWhiteFg),
               EmptyLine()});
  SendKeys(process, "y");
  ASSERT_TRUE(WaitForExit(process));
  EXPECT_EQ(process.exit_info.code, 0);
  const std::vector<Line> transcript = Transcript(process.term);
  for (const char* step : {"Converting USERFILE to 0.08 format...", "Converting NPC FILE...",
                           "Converting OBJECT file..."}) {
    EXPECT_GE(FindLine(transcript, step + kLeftLine), 0) << TranscriptText(process.term);
  }
  EXPECT_GE(FindLine(transcript, "Conversion Successful!"), 0);
  ExpectTerminalRestored(process);
  ExpectConvertedAndRecorded(game, converted);
}

TEST_F(FoolproofTest, SecondRunOfConvertB3InTheTerminal) {
  const std::string game = ConvertedInstallation(kConvertB3, "game");
  const DirSnapshot converted = Snapshot(game);
  PtyProcess process(ProgramIn(CONVERTB3_PATH, game));
  ASSERT_TRUE(WaitForText(process, "(A)bort")) << ScreenText(process.term);
  const std::vector<Line> lines = ScreenLines(process.term);
  const int files = FindLine(lines, " NPCS.DAT");
  ASSERT_GE(files, 0) << ScreenText(process.term);
  ExpectLines(lines, files + 1,
              {EmptyLine(),
               Uniform("USERS.DAT is in the 0.08 format already: it is left as it is.", kWhiteFg),
               Uniform("NPCS.DAT is in the 0.08 format already: it is left as it is.", kWhiteFg),
               EmptyLine(), Colored({{"(", kGreenFg}, {"C", kMagentaFg}, {")onvert", kGreenFg}})});
  SendKeys(process, "c");
  ASSERT_TRUE(WaitForText(process, "Go ahead with conversion  ? ([Y]/N)"));
  SendKeys(process, "y");
  ASSERT_TRUE(WaitForExit(process));
  EXPECT_EQ(process.exit_info.code, 0);
  const std::vector<Line> transcript = Transcript(process.term);
  EXPECT_GE(FindLine(transcript, "Converting UserFile to 0.08 format..." + kLeftLine), 0)
      << TranscriptText(process.term);
  EXPECT_GE(FindLine(transcript, "Converting NPC file..." + kLeftLine), 0);
  ExpectTerminalRestored(process);
  ExpectConvertedAndRecorded(game, converted);
}

// A run stopped by a file error, the error's cause mended as the manual page
// says, the program run again: the directory is then exactly what one clean
// run makes of it.
TEST_F(FoolproofTest, ErrorThenFixThenRerunEqualsACleanRun) {
  struct Case {
    const Program* program;
    std::string what;
    int code;
    std::function<void(const std::string&)> break_it;
    std::function<void(const std::string&)> fix_it;
  };
  auto make_writable = [](const std::string& name) {
    return [name](const std::string& game) { chmod(JoinPath(game, name).c_str(), 0644); };
  };
  const Case cases[] = {
      {&kConvert07, "read-only USERS.DAT", 5,
       [](const std::string& game) { MakeReadOnly(JoinPath(game, "USERS.DAT")); },
       make_writable("USERS.DAT")},
      {&kConvert07, "read-only OBJECTS.DAT", 5,
       [](const std::string& game) { MakeReadOnly(JoinPath(game, "OBJECTS.DAT")); },
       make_writable("OBJECTS.DAT")},
      {&kConvert07, "read-only PLAYER3.MIL", 5,
       [](const std::string& game) { MakeReadOnly(JoinPath(game, "PLAYER3.MIL")); },
       make_writable("PLAYER3.MIL")},
      {&kConvert07, "comments.dat in the way", 5,
       [](const std::string& game) { WriteFileText(JoinPath(game, "comments.dat"), "old\r\n"); },
       [](const std::string& game) { RemoveTree(JoinPath(game, "comments.dat")); }},
      {&kConvertB3, "read-only NPCS.DAT", 5,
       [](const std::string& game) { MakeReadOnly(JoinPath(game, "NPCS.DAT")); },
       make_writable("NPCS.DAT")},
      {&kConvertB3, "comments.dat in the way", 5,
       [](const std::string& game) { WriteFileText(JoinPath(game, "comments.dat"), "old\r\n"); },
       [](const std::string& game) { RemoveTree(JoinPath(game, "comments.dat")); }},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->name + ", " + c.what);
    ++number;
    const std::string clean =
        MakeInstallation("clean" + std::to_string(number), c.program->release);
    EXPECT_EQ(Run(*c.program, clean, c.program->keys).exit_info.code, 0);

    const std::string game = MakeInstallation("game" + std::to_string(number), c.program->release);
    c.break_it(game);
    PipeRun failed = Run(*c.program, game, c.program->keys);
    EXPECT_EQ(failed.exit_info.code, c.code) << failed.out;
    c.fix_it(game);
    PipeRun rerun = Run(*c.program, game, c.program->keys);
    EXPECT_EQ(rerun.exit_info.code, 0) << rerun.out;
    EXPECT_THAT(rerun.out, HasSubstr("Conversion Successful!"));
    // The same files; the record holds the stopped run's lines too.
    ExpectConvertedAndRecorded(game, Snapshot(clean));
  }
}

// The wrong program: it names the files, their release and the program
// that converts them, asks nothing and touches nothing.
TEST_F(FoolproofTest, WrongProgramInTheTerminalTouchesNothing) {
  struct Case {
    const Program* program;
    std::vector<ExpectedLine> lines;
  };
  const Case cases[] = {
      {&kConvert07,
       {Uniform("USERS.DAT holds player records of the 0.08 beta 3 release.", kLightRedFg),
        Uniform("NPCS.DAT holds player records of the 0.08 beta 3 release.", kLightRedFg),
        Uniform("convertb3 converts 0.08 beta 3 files; this program converts 0.07 files.",
                kLightRedFg),
        Uniform("Nothing was changed.", kGreenFg)}},
      {&kConvertB3,
       {Uniform("USERS.DAT holds player records of the 0.07 release.", kLightRedFg),
        Uniform("NPCS.DAT holds player records of the 0.07 release.", kLightRedFg),
        Uniform("convert07 converts 0.07 files; this program converts 0.08 beta 3 files.",
                kLightRedFg),
        Uniform("Nothing was changed.", kGreenFg)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->name);
    const std::string game = MakeInstallation(c.program->name, OtherRelease(*c.program));
    const auto before = StatSnapshot(game);
    PtyProcess process(ProgramIn(c.program->path, game));
    ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
    EXPECT_EQ(process.exit_info.code, 65);
    const std::vector<Line> transcript = Transcript(process.term);
    const int first = FindLine(transcript, c.lines.front().text);
    ASSERT_GE(first, 0) << TranscriptText(process.term);
    ExpectLines(transcript, first, c.lines);
    EXPECT_THAT(TranscriptText(process.term), Not(HasSubstr("Go ahead")));
    EXPECT_THAT(TranscriptText(process.term), Not(HasSubstr("(C)onvert")));
    ExpectTerminalRestored(process);
    EXPECT_EQ(StatSnapshot(game), before);
  }
}

TEST_F(FoolproofTest, WrongProgramThroughAPipeTouchesNothing) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(program->name, OtherRelease(*program));
    const auto before = StatSnapshot(game);
    PipeRun run = Run(*program, game, program->keys);
    EXPECT_EQ(run.exit_info.code, 65) << run.out;
    const std::string converter = program == &kConvert07 ? "convertb3" : "convert07";
    EXPECT_THAT(run.out, HasSubstr(converter + " converts"));
    EXPECT_THAT(run.out, HasSubstr("Nothing was changed."));
    EXPECT_THAT(run.out, Not(HasSubstr("Go ahead")));
    EXPECT_EQ(StatSnapshot(game), before);
  }
}

// No record file in any letter case: not a game directory; nothing is
// created. Each program says so under its title, in place of its question
// or its menu.
TEST_F(FoolproofTest, NotAGameDirectoryCreatesNothing) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string other = JoinPath(dir, "other-" + program->name);
    ASSERT_EQ(RunShell("mkdir " + other), 0);
    WriteFileText(JoinPath(other, "README.TXT"), "not a game\r\n");
    WriteFileText(JoinPath(other, "comments.txt"), "hello\r\n");
    const auto before = StatSnapshot(other);

    PtyProcess process(ProgramIn(program->path, other));
    ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
    EXPECT_EQ(process.exit_info.code, 66);
    EXPECT_THAT(TranscriptText(process.term), Not(HasSubstr("Go ahead")));
    EXPECT_THAT(TranscriptText(process.term), Not(HasSubstr("(A)bort")));
    const std::vector<Line> transcript = Transcript(process.term);
    const std::string names =
        program == &kConvert07 ? "USERS.DAT, NPCS.DAT or OBJECTS.DAT" : "USERS.DAT or NPCS.DAT";
    const std::string release = program == &kConvert07 ? "0.07" : "0.08 beta 3";
    const int first = FindLine(transcript, "No " + names + " here:");
    ASSERT_GE(first, 0) << TranscriptText(process.term);
    ExpectLines(transcript, first,
                {Uniform("No " + names + " here:", kLightRedFg),
                 Uniform(other + " is not a " + release + " game directory.", kLightRedFg),
                 Uniform("Run the program in the game directory, or name it.", kGreenFg),
                 Uniform("Nothing was changed.", kGreenFg)});
    ExpectTerminalRestored(process);
    EXPECT_EQ(StatSnapshot(other), before);

    PipeRun piped = Run(*program, other, program->keys);
    EXPECT_EQ(piped.exit_info.code, 66) << piped.out;
    EXPECT_EQ(StatSnapshot(other), before);
  }
}

// --- --check ---------------------------------------------------------------------

// The system calls that create, write, rename, delete or change an entry,
// open one for writing, or write anywhere but to standard output and
// standard error, as strace shows them ("PID name(arguments) = result").
// Empty when there was none.
std::string ChangingCalls(const std::string& trace_path) {
  static const std::set<std::string> kChanging = {
      "creat",     "rename",    "renameat",  "renameat2", "unlink",  "unlinkat", "mkdir",
      "mkdirat",   "rmdir",     "truncate",  "ftruncate", "link",    "linkat",   "symlink",
      "symlinkat", "chmod",     "fchmod",    "fchmodat",  "chown",   "fchown",   "fchownat",
      "lchown",    "utimensat", "futimesat", "mknod",     "mknodat", "fallocate"};
  std::ifstream trace(trace_path);
  std::string line;
  std::string changing;
  size_t calls = 0;
  while (std::getline(trace, line)) {
    const size_t name_start = line.find(' ') + 1;
    const size_t name_end = line.find('(', name_start);
    if (name_start == 0 || name_end == std::string::npos) continue;
    ++calls;
    const std::string name = line.substr(name_start, name_end - name_start);
    const std::string arguments = line.substr(name_end + 1);
    bool bad = kChanging.count(name) > 0;
    if (name.rfind("open", 0) == 0) {
      for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"}) {
        bad = bad || arguments.find(flag) != std::string::npos;
      }
    }
    if (name.find("write") != std::string::npos) {
      bad = arguments.rfind("1,", 0) != 0 && arguments.rfind("2,", 0) != 0;
    }
    if (bad) changing += line + "\n";
  }
  EXPECT_GT(calls, 10u) << "the trace shows no system calls";
  return changing;
}

// Runs the program with --check under strace; the trace goes outside game.
PipeRun TracedCheck(const Program& program, const std::string& game, const std::string& trace) {
  RunOptions options = ProgramIn("/usr/bin/strace", game);
  options.args = {"-f",
                  "-qq",
                  "-o",
                  trace,
                  "-e",
                  "trace=%file,%desc,chmod,fchmod,fchmodat,chown,fchown,fchownat,lchown,"
                  "utimensat,futimesat,fallocate",
                  program.path,
                  "--check"};
  // LeakSanitizer cannot work in a traced process.
  std::string asan_options = "ASAN_OPTIONS=detect_leaks=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan_options += std::string(":") + given;
  options.env = {asan_options};
  return RunWithPipes(options, "");
}

TEST_F(FoolproofTest, CheckTellsWhatARunWouldDoAndReadsOnly) {
  const std::string trace = JoinPath(dir, "trace.log");
  struct Case {
    const Program* program;
    std::string what;
    std::function<std::string()> make;
    int code;
    std::vector<std::string> lines;  // lines of the report, each in full
  };
  const Case cases[] = {
      {&kConvert07,
       "0.07 installation",
       [&] { return MakeInstallation("c07", "07"); },
       0,
       {"USERS.DAT: 36,480 bytes, release 0.07, 30 player records of 1216 bytes.",
        "  A run would convert it to 0.08.", " NEWS.TXT  => NEWS.DAT  would be renamed",
        " Old .MIL files: 5 would be moved into OLD07:",
        "  PLAYER1.MIL PLAYER2.MIL PLAYER3.MIL PLAYER4.MIL PLAYER5.MIL",
        " comments.txt => comments.dat  would be renamed", "A run would go through."}},
      {&kConvert07,
       "converted installation",
       [&] { return ConvertedInstallation(kConvert07, "d07"); },
       0,
       {"USERS.DAT: 38,280 bytes, release 0.08, 30 player records of 1276 bytes.",
        "  A run would leave it as it is.",
        " NEWS.TXT  => NEWS.DAT  not renamed: the new name exists", " Old .MIL files: none",
        "A run would go through."}},
      {&kConvert07,
       "beta-3 installation",
       [&] { return MakeInstallation("e07", "b3"); },
       65,
       {"USERS.DAT: 38,250 bytes, release 0.08 beta 3, 30 player records of 1275 bytes.",
        "  A run would change nothing: convertb3 converts it.",
        "A run would stop before its question and change nothing (exit code 65)."}},
      {&kConvert07,
       "read-only NPCS.DAT",
       [&] {
         std::string game = MakeInstallation("f07", "07");
         MakeReadOnly(JoinPath(game, "NPCS.DAT"));
         return game;
       },
       67,
       {"  It is read-only: a run would stop with Runtime error 005.",
        "A run would not go through."}},
      {&kConvert07,
       "no game directory",
       [&] {
         std::string game = JoinPath(dir, "g07");
         RunShell("mkdir " + game);
         return game;
       },
       66,
       {"Nothing was changed."}},
      {&kConvertB3,
       "beta-3 installation",
       [&] { return MakeInstallation("cb3", "b3"); },
       0,
       {"NPCS.DAT: 25,500 bytes, release 0.08 beta 3, 20 player records of 1275 bytes.",
        " comments.txt => comments.dat  would be renamed", "A run would go through."}},
      {&kConvertB3,
       "0.07 installation",
       [&] { return MakeInstallation("db3", "07"); },
       65,
       {"  A run would change nothing: convert07 converts it."}},
      {&kConvertB3,
       "users missing",
       [&] {
         std::string game = MakeInstallation("eb3", "b3");
         RemoveTree(JoinPath(game, "USERS.DAT"));
         return game;
       },
       67,
       {"USERS.DAT: not found.",
        "  A run would create an empty Users.dat and stop with Runtime error 002.",
        "A run would not go through."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->name + ", " + c.what);
    const std::string game = c.make();
    const auto before = StatSnapshot(game);
    PipeRun run = TracedCheck(*c.program, game, trace);
    EXPECT_EQ(run.exit_info.code, c.code) << run.out << run.err;
    EXPECT_THAT(run.out,
                HasSubstr(c.program->name + " --check in " + game + " (nothing is changed):"));
    std::string out = run.out;  // the console ends its lines with CR LF
    std::erase(out, '\r');
    for (const std::string& line : c.lines) {
      EXPECT_THAT(out, HasSubstr("\n" + line + "\n")) << line << "\n" << out;
    }
    EXPECT_EQ(ChangingCalls(trace), "");
    EXPECT_EQ(StatSnapshot(game), before);
  }
}

// A game directory seen through a read-only mount of it (a read-only file
// system, as a write-protected disk or a game directory the operator may
// not write to would be), for one test; unmounted at its end.
struct ReadOnlyView {
  explicit ReadOnlyView(const std::string& game) : path(game + "-read-only") {
    mkdir(path.c_str(), 0755);
    mounted = mount(game.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted) {
      mounted =
          mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      if (!mounted) umount2(path.c_str(), MNT_DETACH);
    }
  }
  ~ReadOnlyView() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  ReadOnlyView(const ReadOnlyView&) = delete;
  ReadOnlyView& operator=(const ReadOnlyView&) = delete;
  std::string path;
  bool mounted = false;
};

// In a game directory that cannot be written, --check and the run agree: a
// run that would convert, rename or delete anything stops with Runtime error
// 005 and --check says so (67); one that has nothing left to do goes through
// and --check says that too.
TEST_F(FoolproofTest, CheckAgreesWithTheRunInADirectoryThatCannotBeWritten) {
  struct Case {
    const Program* program;
    std::string what;
    bool converted;    // the installation was converted once before
    int check_code;    // and the run's: 5 where --check gives 67
    std::string line;  // a line of the report, in full
  };
  const Case cases[] = {
      {&kConvert07, "0.07 installation", false, 67,
       "  The game directory is not writable: a run would stop with Runtime error 005."},
      // Without its record: the run would have to make one.
      {&kConvert07, "converted installation", true, 67,
       "CONVERT.LOG cannot be made: the game directory is not writable;"},
      {&kConvertB3, "beta-3 installation", false, 67,
       "  The game directory is not writable: a run would stop with Runtime error 005."},
      // Without its record: the run would have to make one.
      {&kConvertB3, "converted installation", true, 67,
       "CONVERT.LOG cannot be made: the game directory is not writable;"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->name + ", " + c.what);
    const std::string name = "ro" + std::to_string(++number);
    const std::string game = c.converted ? ConvertedInstallation(*c.program, name)
                                         : MakeInstallation(name, c.program->release);
    ReadOnlyView view(game);
    if (!view.mounted && geteuid() != 0) GTEST_SKIP() << "a read-only bind mount needs root";
    ASSERT_TRUE(view.mounted) << "cannot mount " << game << " read-only";
    const DirSnapshot before = Snapshot(game);

    PipeRun check = Run(*c.program, view.path, "", {"--check"});
    EXPECT_EQ(check.exit_info.code, c.check_code) << check.out;
    std::string out = check.out;
    std::erase(out, '\r');
    EXPECT_THAT(out, HasSubstr("\n" + c.line + "\n"));

    PipeRun run = Run(*c.program, view.path, c.program->keys);
    EXPECT_EQ(run.exit_info.code, c.check_code == 0 ? 0 : 5) << run.out;
    EXPECT_EQ(Snapshot(game), before);
  }
}

// However large the files, recognition reads at most 16 records of each
// layout of each record file, one positioned read each; a run reads each
// file once more as it converts it.
TEST_F(FoolproofTest, RecognitionReadsAFewRecordsOfALargeFile) {
  const std::string game = JoinPath(dir, "large");
  MakeGame("07 " + game + " --users 20000 --npcs 100 --objects 100");
  const std::string trace = JoinPath(dir, "trace.log");
  PipeRun run = TracedCheck(kConvert07, game, trace);
  EXPECT_EQ(run.exit_info.code, 0) << run.out;
  std::ifstream lines(trace);
  std::string line;
  size_t positioned_reads = 0;
  long long bytes_read = 0;
  while (std::getline(lines, line)) {
    if (line.find(" pread64(") == std::string::npos) continue;
    // The loader reads parts of the libraries this way too; those are not
    // record sized.
    const long long got = std::atoll(line.substr(line.rfind("= ") + 2).c_str());
    if (got != 1216 && got != 1275 && got != 1276 && got != 890 && got != 892) continue;
    ++positioned_reads;
    bytes_read += got;
  }
  // Player files: 3 layouts, the object file: 2; 16 records each at most.
  EXPECT_GT(positioned_reads, 0u);
  EXPECT_LE(positioned_reads, (3 + 3 + 2) * 16u);
  EXPECT_LE(bytes_read, (3 + 3 + 2) * 16 * 1276);
}

// Another user's game directory, with the programs run as nobody: --check's
// exit code is the run's, and its report says why. Where a run would stop
// with a file error, --check says so (67) and does not call it "not a game
// directory"; the run, asked as before, stops with the run-time error report
// (005) and leaves the record files as they were.
//  - A directory that may be entered but not listed (mode 711): the record
//    files cannot be looked for, which is not the same as their absence;
//    nor written: the run gets no lock (the directory cannot be opened, no
//    lock file made) and stops with that failure before its question.
//  - Record files that the operator may not write (another user's, mode
//    644, in a directory anyone may write): their write bit is on, yet the
//    run cannot open them for writing.
//  - Record files that anyone may write (mode 666): the run converts them,
//    but the new files are the operator's, and it ends with 68.
TEST_F(FoolproofTest, AnotherUsersGameDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "running the programs as another user needs root";
  struct Case {
    std::string what;
    mode_t game_mode;
    mode_t file_mode;
    int code;                // of --check and of the run alike; 67 is the run's 5
    std::string lines;       // consecutive lines of --check's report
    std::string run_report;  // the run's run-time error report, where it stops with one
  };
  const Case cases[] = {
      {"listing refused", 0711, 0644, 67,
       "\nUSERS.DAT: the game directory cannot be searched for it.\n"
       "  A run would stop with Runtime error 005.\n",
       "Nothing was changed.\r\nRuntime error 005 at lock of the game directory: permission "
       "denied.\n"},
      {"files not writable", 0777, 0644, 67,
       "  It is not writable for you: a run would stop with Runtime error 005.\n",
       "Runtime error 005"},
      {"owner not kept", 0777, 0666, 68,
       "  A run would convert it to 0.08; it would then be yours (exit code 68).\n", ""},
  };
  // The programs' copies and the games in a directory that nobody may enter.
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
  int number = 0;
  for (const Case& c : cases) {
    for (const Program* program : kPrograms) {
      SCOPED_TRACE(program->name + ", " + c.what);
      const std::string copy = JoinPath(dir, program->name);
      ASSERT_EQ(
          RunShell("cp -f '" + program->path + "' '" + copy + "' && chmod 755 '" + copy + "'"), 0);
      const std::string game =
          MakeInstallation("game" + std::to_string(++number), program->release);
      ASSERT_EQ(RunShell("chmod " + std::to_string(c.file_mode / 64) +
                         std::to_string(c.file_mode / 8 % 8) + std::to_string(c.file_mode % 8) +
                         " '" + game + "'/*.DAT"),
                0);
      ASSERT_EQ(chmod(game.c_str(), c.game_mode), 0);
      const std::vector<uint8_t> users = ReadFileBytes(JoinPath(game, "USERS.DAT"));
      const std::vector<uint8_t> npcs = ReadFileBytes(JoinPath(game, "NPCS.DAT"));
      auto as_nobody = [&](const std::string& keys, std::vector<std::string> args) {
        RunOptions options = ProgramIn("/usr/bin/setpriv", game);
        options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", copy};
        options.args.insert(options.args.end(), args.begin(), args.end());
        return RunWithPipes(options, keys);
      };

      PipeRun check = as_nobody("", {"--check"});
      EXPECT_EQ(check.exit_info.code, c.code) << check.out << check.err;
      std::string out = check.out;
      std::erase(out, '\r');
      EXPECT_THAT(out, HasSubstr(c.lines));
      EXPECT_THAT(out, Not(HasSubstr("not a ")));

      PipeRun run = as_nobody(program->keys, {});
      EXPECT_EQ(run.exit_info.code, c.code == 67 ? 5 : c.code) << run.out << run.err;
      EXPECT_THAT(run.out, Not(HasSubstr("not a ")));
      if (c.code != 67) continue;
      EXPECT_THAT(run.out, HasSubstr(c.run_report));
      EXPECT_THAT(run.out, Not(HasSubstr("offers no lock")));
      ASSERT_EQ(chmod(game.c_str(), 0755), 0);
      EXPECT_EQ(ReadFileBytes(JoinPath(game, "USERS.DAT")), users);
      EXPECT_EQ(ReadFileBytes(JoinPath(game, "NPCS.DAT")), npcs);
    }
  }
}

// In the terminal the report is plain light grey on black.
TEST_F(FoolproofTest, CheckInTheTerminal) {
  const std::string game = MakeInstallation("game", "b3");
  const auto before = StatSnapshot(game);
  RunOptions options = ProgramIn(CONVERTB3_PATH, game);
  options.args = {"--check"};
  PtyProcess process(options);
  ASSERT_TRUE(WaitForExit(process));
  EXPECT_EQ(process.exit_info.code, 0);
  const std::vector<Line> transcript = Transcript(process.term);
  const int first = FindLine(transcript, "convertb3 --check in " + game + " (nothing is changed):");
  ASSERT_GE(first, 0) << TranscriptText(process.term);
  ExpectLines(transcript, first + 2,
              {Uniform("CONVERT.LOG: none; the files decide.", kLightGreyFg), EmptyLine()});
  ExpectLines(
      transcript, first + 4,
      {Uniform("USERS.DAT: 38,250 bytes, release 0.08 beta 3, 30 player records of 1275 bytes.",
               kLightGreyFg),
       Uniform("  A run would convert it to 0.08.", kLightGreyFg)});
  ExpectTerminalRestored(process);
  EXPECT_EQ(StatSnapshot(game), before);
}

// --- The other options -------------------------------------------------------------

TEST_F(FoolproofTest, HelpAndVersionTouchNothing) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(program->name, program->release);
    const auto before = StatSnapshot(game);
    PipeRun help = Run(*program, game, "", {"--help"});
    EXPECT_EQ(help.exit_info.code, 0);
    EXPECT_EQ(
        help.out.rfind(
            "Usage: " + program->name + " [--check] [--from RELEASE] [--undo] [GAME-DIRECTORY]", 0),
        0u)
        << help.out;
    for (const char* piece : {"--check", "Exit codes:", "  65 ", "  66 "}) {
      EXPECT_THAT(help.out, HasSubstr(piece)) << piece;
    }
    EXPECT_THAT(help.out, HasSubstr("Manual page: man " + program->name + "\n"));
    EXPECT_EQ(help.err, "");
    // "/?", as Windows programs take it, is the same help.
    PipeRun slash_question = Run(*program, game, "", {"/?"});
    EXPECT_EQ(slash_question.exit_info.code, 0);
    EXPECT_EQ(slash_question.out, help.out);
    EXPECT_EQ(slash_question.err, "");
    PipeRun version = Run(*program, game, "", {"--version"});
    EXPECT_EQ(version.exit_info.code, 0);
    EXPECT_EQ(version.out.rfind(program->name + " (Vantrel converter) ", 0), 0u) << version.out;
    EXPECT_EQ(Occurrences(version.out, "\n"), 1u);
    EXPECT_EQ(StatSnapshot(game), before);
  }
}

TEST_F(FoolproofTest, BadArgumentsAreOneLineOnStandardError) {
  const std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"},   {"-x"}, {"one", "two"}, {"--check", "--check"}, {"--help", "--check"},
      {"--version", "."}, {""},   {"/?", "."}};
  for (const Program* program : kPrograms) {
    const std::string game = MakeInstallation(program->name, program->release);
    const auto before = StatSnapshot(game);
    for (const auto& args : bad) {
      SCOPED_TRACE(program->name + " " + testing::PrintToString(args));
      PipeRun run = Run(*program, game, program->keys, args);
      EXPECT_EQ(run.exit_info.code, 64);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind(program->name + ": ", 0), 0u) << run.err;
      EXPECT_THAT(run.err, HasSubstr("Usage: " + program->name));
      EXPECT_EQ(Occurrences(run.err, "\n"), 1u) << run.err;
      EXPECT_EQ(run.err.back(), '\n');
    }
    EXPECT_EQ(StatSnapshot(game), before);
  }
}

// A game directory named on the command line works as if the program had
// been started there; one that cannot be entered is a clear error, which
// tells a file (or a link to one) from a name that is not there.
TEST_F(FoolproofTest, GameDirectoryArgument) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string clean = MakeInstallation(program->name + "-clean", program->release);
    EXPECT_EQ(Run(*program, clean, program->keys).exit_info.code, 0);
    const std::string game = MakeInstallation(program->name + "-named", program->release);
    const std::string elsewhere = JoinPath(dir, program->name + "-elsewhere");
    ASSERT_EQ(RunShell("mkdir " + elsewhere), 0);

    PipeRun named = Run(*program, elsewhere, program->keys, {"../" + program->name + "-named"});
    EXPECT_EQ(named.exit_info.code, 0) << named.out << named.err;
    EXPECT_EQ(Snapshot(game), Snapshot(clean));
    EXPECT_TRUE(ListDir(elsewhere).empty());

    const std::string clean_users = "../" + program->name + "-clean/USERS.DAT";
    const std::string link = program->name + "-link";  // to the clean game's NPCS.DAT
    ASSERT_EQ(RunShell("ln -s " + program->name + "-clean/NPCS.DAT " + JoinPath(dir, link)), 0);
    const std::pair<std::string, std::string> bad_directories[] = {
        {"no-such-dir", "no such directory"},
        {clean_users, "it is a file, not a directory"},
        {"../" + link, "it is a file, not a directory"},
        {clean_users + "/more", "no such directory"},
    };
    for (const auto& [bad, why] : bad_directories) {
      PipeRun missing = Run(*program, elsewhere, program->keys, {bad});
      EXPECT_EQ(missing.exit_info.code, 66) << bad;
      EXPECT_EQ(missing.out, "");
      EXPECT_EQ(missing.err, program->name + ": cannot enter the game directory '" + bad +
                                 "': " + why + ". Nothing was changed.\n");
      EXPECT_EQ(Occurrences(missing.err, "\n"), 1u);
      EXPECT_TRUE(ListDir(elsewhere).empty());
    }
  }
}

// In the terminal, the named directory of convertb3 is converted after the
// usual menu and question.
TEST_F(FoolproofTest, GameDirectoryArgumentInTheTerminal) {
  const std::string game = MakeInstallation("game", "b3");
  RunOptions options = ProgramIn(CONVERTB3_PATH, dir);
  options.args = {game};
  PtyProcess process(options);
  ASSERT_TRUE(WaitForText(process, "(A)bort")) << ScreenText(process.term);
  SendKeys(process, "c");
  ASSERT_TRUE(WaitForText(process, "Go ahead with conversion  ? ([Y]/N)"));
  SendKeys(process, "\r");
  ASSERT_TRUE(WaitForExit(process));
  EXPECT_EQ(process.exit_info.code, 0) << TranscriptText(process.term);
  EXPECT_EQ(SizeOf(game, "USERS.DAT"), 30 * 1276);
  EXPECT_EQ(SizeOf(game, "NPCS.DAT"), 20 * 1276);
  EXPECT_EQ(NamesLike(game, "comments.dat").size(), 1u);
}

}  // namespace
