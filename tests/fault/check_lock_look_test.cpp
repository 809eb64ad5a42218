// --check and --check --undo where the look at the run lock fails (the game
// directory cannot be looked at, or the lock file cannot be read): each says
// that a run, or an undo, would stop at its lock with that run-time error,
// changes nothing, and ends with 67, as the run or undo whose lock cannot be
// taken stops with its failure's report.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dir_files.h"
#include "programs.h"
#include "scratch.h"
#include "syscall_trace.h"

namespace {

// The first stat of the game directory itself is the look at its lock.
CallAction FailFirstStatOfGameDirectory(const TracedCall& call, bool& failed) {
  if (failed || call.nr != SYS_newfstatat || call.file != ".") return CallAction{};
  failed = true;
  return CallAction{CallAction::kFail, EACCES};
}

struct LockLookCase {
  const char* what;
  std::vector<std::string> options;
  bool converted_first;      // the undo's check: a conversion to undo
  bool fail_directory_stat;  // else the lock file is a folder, which cannot be read
  const char* line;          // the line that names the stop
};

const LockLookCase kLockLookCases[] = {
    {"--check, the directory not looked at",
     {"--check"},
     false,
     true,
     "The game directory's lock cannot be looked at: a run would stop with Runtime error 005."},
    {"--check --undo, the directory not looked at",
     {"--check", "--undo"},
     true,
     true,
     "An undo would stop with Runtime error 005 at lock of the game directory."},
    {"--check, the lock file unreadable",
     {"--check"},
     false,
     false,
     "CONVERT.LCK cannot be read: a run would stop with Runtime error 005."},
    {"--check --undo, the lock file unreadable",
     {"--check", "--undo"},
     true,
     false,
     "An undo would stop with Runtime error 005 at open of CONVERT.LCK."},
};

TEST(CheckLockLook, AFailedLookAtTheRunLockPredictsTheStopAndChangesNothing) {
  if (!TraceSupported()) GTEST_SKIP() << "no ptrace here";
  for (const Program* program : kPrograms) {
    for (const LockLookCase& row : kLockLookCases) {
      SCOPED_TRACE(program->name + " " + row.what);
      ScratchDir scratch;
      const std::string game = JoinPath(scratch.path, "game");
      CopyGame(std::string(SAMPLE_DIR) + "/" + program->sample, game);
      if (row.converted_first) {
        const TracedRun conversion = RunTraced({program->path}, game, program->keys,
                                               [](const TracedCall&) { return CallAction{}; });
        ASSERT_EQ(conversion.exit.code, 0) << conversion.output;
      }
      if (!row.fail_directory_stat) {
        ASSERT_EQ(RunShell("mkdir '" + game + "/CONVERT.LCK'"), 0);
      }
      const DirSnapshot before = TreeSnapshot(game);
      std::vector<std::string> argv = {program->path};
      argv.insert(argv.end(), row.options.begin(), row.options.end());
      bool failed = !row.fail_directory_stat;
      const TracedRun check = RunTraced(argv, game, "", [&failed](const TracedCall& call) {
        return FailFirstStatOfGameDirectory(call, failed);
      });
      ASSERT_TRUE(failed) << "no stat of the game directory to fail";
      EXPECT_TRUE(check.exit.exited);
      EXPECT_EQ(check.exit.code, 67) << check.output;
      EXPECT_NE(check.output.find(row.line), std::string::npos) << check.output;
      ExpectSameFiles(TreeSnapshot(game), before);
    }
  }
}

}  // namespace
