// The command line as the programs receive it: a quoted Windows path with a
// final backslash mended, and the options parsed.

#include "program.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
