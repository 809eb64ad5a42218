// The command line as the programs receive it: a quoted Windows path with a
// final backslash mended, the options written with a slash on Windows, and
// the options parsed. Built for Linux and for Windows alike.

#include "program.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "command_line.h"

namespace {

using Arguments = std::vector<std::string>;

struct MendCase {
  Arguments given;  // as Windows' command-line rule hands them over
  Arguments mended;
};

TEST(EndQuotedPathsAtBackslashTest, AQuoteEndsThePathWithItsBackslash) {
  const MendCase cases[] = {
      // "C:\My Game\" and --check before it
      {{"--check", "C:\\My Game\""}, {"--check", "C:\\My Game\\"}},
      // "C:\" is the root, not the current folder of drive C
      {{"C:\""}, {"C:\\"}},
      // "C:\My Game\" --check: the option was glued to the path
      {{"C:\\My Game\" --check"}, {"C:\\My Game\\", "--check"}},
      // blanks and tabs between what follows
      {{"D:\\Doors\\Vantrel\"\t --check  "}, {"D:\\Doors\\Vantrel\\", "--check"}},
      // two such paths glued together
      {{"C:\\A B\" D:\\C\""}, {"C:\\A B\\", "D:\\C\\"}},
      // a name without a quote, however it looks, stays as it is
      {{"C:\\My Game\\", "Données", "--check", "C:\\Игра"},
       {"C:\\My Game\\", "Données", "--check", "C:\\Игра"}},
      {{""}, {""}},
      {{}, {}},
  };
  for (const MendCase& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.given));
    EXPECT_EQ(EndQuotedPathsAtBackslash(row.given), row.mended);
  }
}

TEST(ParseCommandLineTest, SlashQuestionMarkIsHelpAndStandsAlone) {
  struct Case {
    Arguments arguments;
    CommandAction action;
    std::string directory;
  };
  const Case cases[] = {
      {{}, CommandAction::kRun, ""},
      {{"/?"}, CommandAction::kHelp, ""},
      {{"--help"}, CommandAction::kHelp, ""},
      {{"/?", "--check"}, CommandAction::kBadArgument, ""},
      {{"C:\\Game", "/?"}, CommandAction::kBadArgument, ""},
      // after "--" it is a name like any other
      {{"--", "/?"}, CommandAction::kRun, "/?"},
      {{"--check", "C:\\Données\\"}, CommandAction::kCheck, "C:\\Données\\"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    const CommandLine command = ParseCommandLine(row.arguments);
    EXPECT_EQ(command.action, row.action);
    if (row.action != CommandAction::kBadArgument) {
      EXPECT_EQ(command.directory, row.directory);
    }
  }
}

// A table as the Windows build's: the option written with a slash, in any
// letter case, becomes the programs' own spelling; a value may follow a
// colon or an equals sign. Anything else stays as it is.
TEST(SlashOptionSpelledTest, AnOptionWrittenWithASlashIsSpelledAsTheProgramsSpellIt) {
  const SlashOption table[] = {{"/check", "--check"}, {"/from", "--from"}};
  const std::pair<std::string, std::string> cases[] = {
      {"/check", "--check"},
      {"/CHECK", "--check"},
      {"/Check", "--check"},
      {"/from", "--from"},
      {"/from:0.08b3", "--from=0.08b3"},
      {"/FROM=0.07", "--from=0.07"},
      // not an option of the table: a name
      {"/checks", "/checks"},
      {"/fromage", "/fromage"},
      {"/version", "/version"},
      {"C:\\check", "C:\\check"},
      {"check", "check"},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& [given, spelled] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(SlashOptionSpelled(given, table), spelled);
  }
}

// The Windows build takes /check, /from, /help and /version as the options
// (a Windows user's habit); on Linux they are names of directories, as any
// other path is. "/?" is help on both.
TEST(ParseCommandLineTest, SlashOptionsOnTheWindowsBuildOnly) {
  struct Case {
    Arguments arguments;
    CommandAction windows_action;
    bool windows_release_stated;
  };
  const Case cases[] = {
      {{"/check"}, CommandAction::kCheck, false},
      {{"/CHECK"}, CommandAction::kCheck, false},
      {{"/check", "/from", "0.08b3"}, CommandAction::kCheck, true},
      {{"/from:0.07"}, CommandAction::kRun, true},
      {{"/help"}, CommandAction::kHelp, false},
      {{"/version"}, CommandAction::kVersion, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    const CommandLine command = ParseCommandLine(row.arguments);
#ifdef _WIN32
    EXPECT_EQ(command.action, row.windows_action);
    EXPECT_EQ(command.release_stated, row.windows_release_stated);
    EXPECT_EQ(command.directory, "");
#else
    // a name; a second one is a usage error
    EXPECT_EQ(command.action,
              row.arguments.size() == 1 ? CommandAction::kRun : CommandAction::kBadArgument);
    if (row.arguments.size() == 1) {
      EXPECT_EQ(command.directory, row.arguments[0]);
    }
#endif
  }
  // After "--" it is a name on every host.
  const CommandLine named = ParseCommandLine({"--", "/check"});
  EXPECT_EQ(named.action, CommandAction::kRun);
  EXPECT_EQ(named.directory, "/check");
  EXPECT_EQ(ParseCommandLine({"/?"}).action, CommandAction::kHelp);
}

// On Windows a word of letters after a slash that is no option is a
// mistyped option, a usage error, not a folder; a path with more to it is a
// path. On Linux every one of them is a directory's name.
TEST(ParseCommandLineTest, AMistypedSlashOptionIsAUsageErrorOnWindows) {
  struct Case {
    std::string argument;
    bool windows_unknown;
  };
  const Case cases[] = {
      {"/chek", true},       {"/UNDOO", true}, {"/chek:0.07", true}, {"/games\\old", false},
      {"/games/old", false}, {"/", false},     {"/2026", false},     {"/Données", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.argument);
    const CommandLine command = ParseCommandLine({row.argument});
#ifdef _WIN32
    const bool unknown = row.windows_unknown;
#else
    const bool unknown = false;
#endif
    if (unknown) {
      EXPECT_EQ(command.action, CommandAction::kBadArgument);
      EXPECT_EQ(command.error, "unknown option '" + row.argument + "'");
    } else {
      EXPECT_EQ(command.action, CommandAction::kRun);
      EXPECT_EQ(command.directory, row.argument);
    }
  }
}

// A path shown on the screen has the host's separator; the help and the
// usage line name the options as the host writes them.
TEST(HostTextsTest, PathsAndOptionsAsTheHostWritesThem) {
#ifdef _WIN32
  EXPECT_EQ(HostPath("OLD07/MORE1/player1.mil"), "OLD07\\MORE1\\player1.mil");
  EXPECT_EQ(HostOptionName("--undo"), "/undo");
  EXPECT_EQ(HostOptionName("--from"), "/from");
#else
  EXPECT_EQ(HostPath("OLD07/MORE1/player1.mil"), "OLD07/MORE1/player1.mil");
  EXPECT_EQ(HostOptionName("--undo"), "--undo");
#endif
  EXPECT_EQ(HostPath("USERS.DAT"), "USERS.DAT");
}

}  // namespace
