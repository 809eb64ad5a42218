/*
 * These functions build the three UndoScenarios. Each one holds the program that undoes, a
 * description, a make function that fills the before and converted directories, the kept folder's
 * name and a minimum count of call sites. The make functions create a game with MakeGame and the
 * shared options, copy it with CopyGame, and convert it by running the program to its end with the
 * program's keys. A nonzero exit status fails the test inside Converted, with the run's output
 * attached.
 */
#include "undo_scenarios.h"

#include <gtest/gtest.h>

#include "background_run.h"
#include "scratch.h"

namespace {

std::string KeptFolderOf(const Program& program) {
  // Any program whose name is not convert07 is given OLDB3.
  return program.name == "convert07" ? "OLD07" : "OLDB3";
}

void Converted(const Program& program, const std::string& dir) {
  const FinishedRun run = RunToEnd({program.path}, dir, program.keys);
  // The run's output goes into the failure message, so the test's report shows why the conversion
  // stopped.
  ASSERT_EQ(run.status, 0) << run.output;
}

const std::string kGameOptions = " --side-files --users 30 --npcs 20";

}  // namespace

UndoScenario OneConversion(const Program& program) {
  return {&program, "a conversion",
          [&program](const std::string& before, const std::string& converted) {
            MakeGame(program.release + " " + before + kGameOptions);
            CopyGame(before, converted);
            Converted(program, converted);
          },
          KeptFolderOf(program), 10};
}

UndoScenario ConvertedTwice(const Program& program) {
  return {&program, "a restored backup converted again",
          [&program](const std::string& before, const std::string& converted) {
            // The game is made in the backup and converted in before. Then 1276 random bytes are
            // appended to USERS.DAT to stand for play in between. The backup is copied back over
            // before, and the result is copied to converted and converted a second time.
            const std::string backup = before + "-backup";
            MakeGame(program.release + " " + backup + kGameOptions);
            CopyGame(backup, before);
            Converted(program, before);
            ASSERT_EQ(RunShell("head -c 1276 /dev/urandom >> '" + before + "/USERS.DAT'"), 0);
            // Copying backup/. with cp -a overwrites the files the backup has; files that only the
            // converted game has are left in place.
            ASSERT_EQ(RunShell("cp -a '" + backup + "'/. '" + before + "'"), 0);
            CopyGame(before, converted);
            Converted(program, converted);
          },
          KeptFolderOf(program) + "_2", 10};
}

UndoScenario ConvertedByBoth() {
  return {&kConvert07, "convertb3, then convert07",
          [](const std::string& before, const std::string& converted) {
            MakeGame(kConvertB3.release + " " + before + kGameOptions);
            // The news file is written before convertb3 runs, so it is part of the game that
            // convert07 later converts in converted.
            WriteFileText(JoinPath(before, "NEWS.TXT"), "the 0.07 news\r\n");
            Converted(kConvertB3, before);
            CopyGame(before, converted);
            Converted(kConvert07, converted);
          },
          "OLD07", 4};
}
