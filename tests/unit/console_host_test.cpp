// The decisions the console's host parts take at the start from what the
// keyboard and the screen are connected to.

#include "console_host.h"

#include <gtest/gtest.h>

namespace {

constexpr StreamKind kTerminal = StreamKind::kTerminal;
constexpr StreamKind kPipe = StreamKind::kPipe;
constexpr StreamKind kFile = StreamKind::kFile;

TEST(ScreenCopiedToTerminalTest, OnlyAFileOnStandardOutputWithKeysFromATerminal) {
  struct Case {
    StreamKind keyboard, screen;
    bool copied;
  };
  const Case cases[] = {
      {kTerminal, kFile, true},       // convert07 > log.txt
      {kTerminal, kTerminal, false},  // the normal run: the screen is the terminal
      {kTerminal, kPipe, false},      // convert07 | tee log.txt shows it itself
      {kPipe, kFile, false},          // keys from a script: nobody at a terminal
      {kFile, kFile, false},         {kPipe, kTerminal, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(row.keyboard) << " " << static_cast<int>(row.screen));
    EXPECT_EQ(ScreenCopiedToTerminal(row.keyboard, row.screen), row.copied);
  }
}

TEST(WaitBeforeWindowClosesTest, OnlyAloneInItsConsoleUnlessTheEnvironmentSaysOtherwise) {
  struct Case {
    unsigned processes;
    StreamKind keyboard, screen;
    const char* override;
    bool waits;
  };
  const Case cases[] = {
      {1, kTerminal, kTerminal, nullptr, true},   // a double click in Explorer
      {2, kTerminal, kTerminal, nullptr, false},  // from cmd or PowerShell
      {3, kTerminal, kTerminal, nullptr, false},  // from a batch file in cmd
      {1, kPipe, kTerminal, nullptr, false},      // keys from a pipe
      {1, kFile, kTerminal, nullptr, false},      // keys from a file
      {1, kTerminal, kFile, nullptr, false},      // the screen sent to a file
      {1, kTerminal, kPipe, nullptr, false},      // the screen sent to a pipe
      {0, kTerminal, kTerminal, nullptr, false},  // the count could not be had
      {1, kTerminal, kTerminal, "0", false},      // the override: never
      {2, kTerminal, kTerminal, "1", true},       // the override: always
      {1, kPipe, kTerminal, "1", false},          // but never without a console's keys
      {2, kTerminal, kFile, "1", false},          //   and screen
      {1, kTerminal, kTerminal, "", true},        // empty: as if unset
      {2, kTerminal, kTerminal, "yes", false},    // anything else: as if unset
      {1, kTerminal, kTerminal, "yes", true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message()
                 << row.processes << " " << static_cast<int>(row.keyboard) << " "
                 << static_cast<int>(row.screen) << " " << (row.override ? row.override : "unset"));
    EXPECT_EQ(WaitBeforeWindowCloses(row.processes, row.keyboard, row.screen, row.override),
              row.waits);
  }
}

}  // namespace
