// --check against the run, over a table of broken game directories, for both
// programs: --check changes nothing (it never makes or changes the record of
// the conversion either), and the exit code it predicts is the one the run
// then ends with (0 and 0, 68 and 68, 65 and 65, 66 and 66, 67 and any
// run-time error).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "dir_files.h"
#include "programs.h"
#include "pty_screen.h"
#include "scratch.h"

namespace {

using ::testing::HasSubstr;

// Where the game lives for a row.
enum Place : uint8_t {
  kLocalDisk,
  kSmallDisk,     // a tmpfs of 1 MiB, filled until 8 KiB are left
  kReadOnlyDisk,  // a tmpfs mounted read-only once the game is on it
};

// Who runs the programs for a row.
enum Runner : uint8_t {
  kRoot,
  kNobody,  // another user than the game's owner
};

struct BrokenGame {
  const char* what;
  const Program* program;  // nullptr: both programs
  const char* setup;       // shell commands in the game directory
  int expected;            // what --check predicts
  Place place = kLocalDisk;
  Runner runner = kRoot;
  bool other_release = false;  // the other program's installation
  const char* report = "";     // a line the run must write (its reason)
};

const BrokenGame kBrokenGames[] = {
    {"a clean installation", nullptr, "true", 0},
    {"a leftover temporary file", nullptr, "echo stale > users.tmp", 0},
    {"read-only USERS.DAT", nullptr, "chmod u-w USERS.DAT", 67, kLocalDisk, kRoot, false,
     "Runtime error 005 at open of USERS.DAT: read-only file.\n"},
    {"read-only NPCS.DAT", nullptr, "chmod u-w NPCS.DAT", 67},
    {"read-only .MIL file", &kConvert07, "chmod u-w PLAYER2.MIL", 67},
    {"users.tmp is a directory", nullptr, "mkdir users.tmp", 67},
    {"npcs.tmp is a directory", nullptr, "mkdir npcs.tmp", 67},
    {"users.tmp is a FIFO", nullptr, "mkfifo users.tmp", 67},
    {"npcs.tmp is a FIFO", nullptr, "mkfifo NPCS.TMP", 67},
    {"objects.tmp is a FIFO", &kConvert07, "mkfifo objects.tmp", 67},
    {"append-only NPCS.DAT", nullptr, "chattr +a NPCS.DAT", 67, kLocalDisk, kRoot, false,
     "Runtime error 005 at open of NPCS.DAT: append-only or immutable file.\n"},
    {"immutable USERS.DAT", nullptr, "chattr +i USERS.DAT", 67},
    {"append-only .MIL file", &kConvert07, "chattr +a PLAYER3.MIL", 67},
    {"append-only game directory", nullptr, "chattr +a .", 67},
    {"NEWS.DAT exists", &kConvert07, "echo new > NEWS.DAT", 0},
    {"YNEWS.DAT exists", &kConvert07, "echo new > ynews.dat", 0},
    {"FAME.DAT exists", &kConvert07, "echo new > Fame.Dat", 0},
    {"comments.dat exists", nullptr, "echo new > comments.dat", 67},
    {"comments.dat is a directory", nullptr, "mkdir COMMENTS.DAT", 67},
    {"USERS.DAT missing", nullptr, "rm USERS.DAT", 67},
    {"NPCS.DAT missing", nullptr, "rm NPCS.DAT", 67},
    {"NPCS.DAT is a directory", nullptr, "rm NPCS.DAT && mkdir NPCS.DAT", 67},
    {"OBJECTS.DAT is a directory", &kConvert07, "rm OBJECTS.DAT && mkdir objects.dat", 67},
    {"no record file", nullptr, "rm -f USERS.DAT NPCS.DAT OBJECTS.DAT", 66},
    {"USERS.DAT twice, in two letter cases", nullptr, "head -c 3648 USERS.DAT > users.dat", 65},
    {"NEWS.TXT twice, in two letter cases", &kConvert07, "echo other > news.txt", 65},
    {"comments.txt twice, in two letter cases", nullptr, "echo other > COMMENTS.TXT", 65},
    {"a .MIL file twice, in two letter cases", &kConvert07, "echo other > player1.mil", 0},
    {"NPCS.DAT a symbolic link", nullptr, "mv NPCS.DAT ../npcs.kept && ln -s ../npcs.kept NPCS.DAT",
     65},
    {"NPCS.DAT a link that leads nowhere", nullptr, "rm NPCS.DAT && ln -s gone.dat NPCS.DAT", 65},
    {"USERS.DAT with a second name", nullptr, "ln USERS.DAT users.bak", 65},
    {"an operator's own USERS.TMP", nullptr, "echo mine > USERS.TMP", 0},
    {"the other release", nullptr, "true", 65, kLocalDisk, kRoot, true},
    {"too little room", nullptr, "true", 67, kSmallDisk, kRoot, false,
     ": no room left on the disk.\n"},
    {"a read-only file system", nullptr, "true", 67, kReadOnlyDisk, kRoot, false,
     ": read-only file system.\n"},
    {"another user's files anyone may write", nullptr, "chmod 666 *.DAT && chmod 777 .", 68,
     kLocalDisk, kNobody},
    {"another user's files, not writable for the runner", nullptr, "chmod 777 .", 67, kLocalDisk,
     kNobody},
    {"another user's directory, not writable", nullptr, "chmod 666 *.DAT", 67, kLocalDisk, kNobody},
    // The record of the conversion.
    {"a damaged CONVERT.LOG", nullptr, "printf 'not a record\\r\\n' > CONVERT.LOG", 65, kLocalDisk,
     kRoot, false, "CONVERT.LOG is not a conversion record as these programs write it (line 1)."},
    {"CONVERT.LOG is a directory", nullptr, "mkdir CONVERT.LOG", 67, kLocalDisk, kRoot, false,
     "Runtime error 005 at open of CONVERT.LOG"},
    {"a conversion convert07 finished", nullptr,
     "printf 'Vantrel conversion record\\r\\nProgram: convert07 0.8.0\\r\\nStarted: "
     "2026-12-13T09:46:06Z\\r\\nFinished: 2026-12-13T09:46:06Z\\r\\n' > CONVERT.LOG",
     0},
    {"a conversion convertb3 finished", nullptr,
     "printf 'Vantrel conversion record\\r\\nProgram: convertb3 0.8.0\\r\\nStarted: "
     "2026-12-13T09:46:06Z\\r\\nFinished: 2026-12-13T09:46:06Z\\r\\n' > CONVERT.LOG",
     0},
    {"its own conversion stopped part-way", nullptr,
     "printf 'Vantrel conversion record\\r\\nProgram: convertb3 0.8.0\\r\\nStarted: "
     "2026-12-13T09:46:06Z\\r\\nProgram: %s 0.8.0\\r\\nStarted: "
     "2026-12-13T09:46:06Z\\r\\n' \"$PROGRAM\" > CONVERT.LOG",
     0},
    // A stopped run's record that cannot be added to: --check tells the
    // run's stop. One that may only be added to takes the lines.
    {"a read-only CONVERT.LOG", nullptr,
     "printf 'Vantrel conversion record\\r\\n' > CONVERT.LOG && chmod a-w CONVERT.LOG", 67,
     kLocalDisk, kRoot, false, "Runtime error 005 at write of CONVERT.LOG"},
    {"CONVERT.LOG a symbolic link", nullptr,
     "printf 'Vantrel conversion record\\r\\n' > ../log && ln -s ../log CONVERT.LOG", 67},
    {"an immutable CONVERT.LOG", nullptr,
     "printf 'Vantrel conversion record\\r\\n' > CONVERT.LOG && chattr +i CONVERT.LOG", 67},
    {"an append-only CONVERT.LOG", nullptr,
     "printf 'Vantrel conversion record\\r\\n' > CONVERT.LOG && chattr +a CONVERT.LOG", 0},
    {"convert.log beside CONVERT.LOG", nullptr,
     "printf 'Vantrel conversion record\\r\\n' > CONVERT.LOG && : > convert.log", 65, kLocalDisk,
     kRoot, false, "CONVERT.LOG is here twice"},
    // The folder a run keeps the old files in (OLD07, OLDB3).
    // Its name taken, in any case, by anything: the run keeps in a new
    // folder of its own.
    {"a file holds the kept folder's name", nullptr,
     "echo mine > \"$(echo \"$PROGRAM\" | sed 's/convert/old/')\"", 0, kLocalDisk, kRoot, false,
     "is taken: the run keeps the old files in OLD"},
    {"a link holds the kept folder's name", nullptr,
     "mkdir ../elsewhere && ln -s ../elsewhere \"$(echo \"$PROGRAM\" | sed 's/convert/OLD/')\"", 0},
    {"a folder of the kept folder's name is there already", nullptr,
     "mkdir \"$(echo \"$PROGRAM\" | sed 's/convert/OLD/' | tr a-z A-Z)\"", 0},
    // The other program's steps must not mix with this program's.
    {"the other program's conversion stopped part-way", nullptr,
     "printf 'Vantrel conversion record\\r\\nProgram: %s 0.8.0\\r\\nStarted: "
     "2026-12-13T09:46:06Z\\r\\n' \"$OTHER\" > CONVERT.LOG",
     65, kLocalDisk, kRoot, false, "finishes it"},
};

// The class of an exit code that --check predicts.
int PredictedClassOf(int run_exit) {
  switch (run_exit) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 100:
    case 101:
    case 103:
      return 67;
    default:
      return run_exit;
  }
}

// A small tmpfs, unmounted at its end.
struct SmallDisk {
  SmallDisk() { mounted = mount("tmpfs", mount_point.path.c_str(), "tmpfs", 0, "size=1m") == 0; }
  ~SmallDisk() {
    if (mounted) umount2(mount_point.path.c_str(), MNT_DETACH);
  }
  ScratchDir mount_point;
  bool mounted = false;
};

void LeaveLittleRoom(const std::string& disk) {
  struct statvfs st;
  ASSERT_EQ(statvfs(disk.c_str(), &st), 0);
  const size_t free_bytes = static_cast<size_t>(st.f_bavail) * st.f_frsize;
  constexpr size_t kLeft = 8 << 10;
  ASSERT_GT(free_bytes, kLeft);
  WriteFileBytes(JoinPath(disk, "FILLER.BIN"), std::vector<uint8_t>(free_bytes - kLeft, 0x46));
}

// Takes back what chattr gave, so that the directory can be removed.
void ClearAttributes(const std::string& dir) {
  RunShell("chattr -a -i '" + dir + "' '" + dir + "'/* 2>/dev/null");
}

class CheckPredictsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The programs' copies where another user may run them.
    ASSERT_EQ(chmod(programs_.path.c_str(), 0755), 0);
    for (const Program* program : {&kConvert07, &kConvertB3}) {
      ASSERT_EQ(RunShell("cp -f '" + program->path + "' '" + CopyOf(*program) + "' && chmod 755 '" +
                         CopyOf(*program) + "'"),
                0);
    }
    chattr_works_ = RunShell("cd '" + probe_.path + "' && touch f && chattr +a f 2>/dev/null") == 0;
    ClearAttributes(probe_.path);
  }

  std::string CopyOf(const Program& program) const {
    return JoinPath(programs_.path, program.name);
  }

  PipeRun Run(const Program& program, Runner runner, const std::string& dir,
              const std::vector<std::string>& args, const std::string& keys) const {
    RunOptions options;
    options.dir = dir;
    if (runner == kNobody) {
      options.program = "/usr/bin/setpriv";
      options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", CopyOf(program)};
    } else {
      options.program = CopyOf(program);
    }
    options.args.insert(options.args.end(), args.begin(), args.end());
    return RunWithPipes(options, keys);
  }

  void CheckThenRun(const BrokenGame& row, const Program& program) {
    std::optional<SmallDisk> disk;
    std::optional<ScratchDir> local;
    std::string base;
    if (row.place != kLocalDisk) {
      disk.emplace();
      if (!disk->mounted) return;  // mounting a tmpfs needs root
      base = disk->mount_point.path;
    } else {
      base = local.emplace().path;
    }
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    const std::string game = JoinPath(base, "GAME");
    const Program& other = &program == &kConvert07 ? kConvertB3 : kConvert07;
    const std::string sample = row.other_release ? other.sample : program.sample;
    ASSERT_EQ(RunShell("cp -r '" SAMPLE_DIR "/" + sample + "' '" + game + "' && rm -f '" + game +
                       "'/*.md"),
              0);
    if (row.place == kSmallDisk) LeaveLittleRoom(base);
    // The setup may name the program ($PROGRAM) and the other one ($OTHER).
    ASSERT_EQ(RunShell("cd '" + game + "' && PROGRAM=" + program.name + " OTHER=" + other.name +
                       " && " + row.setup),
              0)
        << row.setup;
    if (row.place == kReadOnlyDisk) {
      ASSERT_EQ(mount(nullptr, base.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }

    const DirState before = StateOf(game, kOwnerAndMode | kIdentity);
    PipeRun check = Run(program, row.runner, game, {"--check"}, "");
    EXPECT_EQ(StateOf(game, kOwnerAndMode | kIdentity), before) << "--check changed the directory";
    EXPECT_EQ(check.exit_info.code, row.expected) << check.out << check.err;

    PipeRun run = Run(program, row.runner, game, {}, program.keys);
    ASSERT_TRUE(run.exit_info.exited) << run.out;
    EXPECT_EQ(PredictedClassOf(run.exit_info.code), check.exit_info.code)
        << "--check said:\n"
        << check.out << "\nthe run (exit " << run.exit_info.code << ") said:\n"
        << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(row.report));
    ClearAttributes(game);
  }

  ScratchDir programs_;
  ScratchDir probe_;
  bool chattr_works_ = false;
};

TEST_F(CheckPredictsRun, OnEveryBrokenGameDirectory) {
  for (const BrokenGame& row : kBrokenGames) {
    if (std::string(row.setup).find("chattr") != std::string::npos && !chattr_works_) continue;
    for (const Program* program : {&kConvert07, &kConvertB3}) {
      if (row.program != nullptr && row.program != program) continue;
      SCOPED_TRACE(program->name + ": " + row.what);
      CheckThenRun(row, *program);
    }
  }
}

}  // namespace
