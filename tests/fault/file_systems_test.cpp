// Both programs on the file systems an operator may keep a DOS game on: FAT
// and exFAT, each an image mounted through FUSE (fusefat, exfat-fuse). They
// have no hard links, no rename that refuses to replace and no owner or mode
// of their own; a conversion there must still end with exit 0 and the same
// files as on the build machine's own disk.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "background_run.h"
#include "dir_files.h"
#include "programs.h"
#include "pty_screen.h"
#include "scratch.h"
#include "syscall_trace.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Bytes = std::vector<uint8_t>;

constexpr long long kImageBytes = 64ll << 20;

// A directory's entries by their names in lower case.
DirSnapshot ByLowerCaseName(const DirSnapshot& snapshot) {
  DirSnapshot entries;
  for (const auto& [name, contents] : snapshot) entries[LowerCase(name)] = contents;
  return entries;
}

void CopyFiles(const std::string& from, const std::string& to) {
  for (const std::string& name : ListDir(from)) {
    WriteFileBytes(JoinPath(to, name), ReadFileBytes(JoinPath(from, name)));
  }
}

bool HasCommand(const std::string& name) {
  return RunShell("command -v " + name + " >/dev/null 2>&1") == 0;
}

enum FileSystem { kFat, kExFat };

// A fresh image of the file system, mounted through FUSE for the length of
// one test. The destructor unmounts it and removes everything, also when
// the test has failed half-way.
struct FuseMount {
  explicit FuseMount(FileSystem kind) {
    image = JoinPath(scratch.path, "disk.img");
    path = JoinPath(scratch.path, "mnt");
    if (mkdir(path.c_str(), 0755) != 0) {
      problem = "cannot make the mount point";
      return;
    }
    int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
      unusable = "/dev/fuse cannot be opened here (a container without FUSE, or not root)";
      return;
    }
    close(fuse);
    int fd = open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    bool sized = fd >= 0 && ftruncate(fd, kImageBytes) == 0;
    if (fd >= 0) close(fd);
    if (!sized) {
      problem = "cannot make the image file";
      return;
    }
    if (kind == kFat) {
      if (!HasCommand("mkfs.vfat") || !HasCommand("fusefat")) {
        problem = "mkfs.vfat or fusefat is missing: run scripts/install-deps.sh";
        return;
      }
      if (RunShell("mkfs.vfat " + image + " >/dev/null 2>&1") != 0) {
        problem = "mkfs.vfat failed";
        return;
      }
      // rw+ is fusefat's read-write mode; without it the image is read-only.
      if (RunShell("fusefat -o rw+ " + image + " " + path + " >/dev/null 2>&1") != 0) {
        problem = "fusefat cannot mount the image";
        return;
      }
    } else {
      if (!HasCommand("mkfs.exfat") || !HasCommand("mount.exfat-fuse")) {
        problem = "mkfs.exfat or mount.exfat-fuse is missing: run scripts/install-deps.sh";
        return;
      }
      if (RunShell("mkfs.exfat " + image + " >/dev/null 2>&1") != 0) {
        problem = "mkfs.exfat failed";
        return;
      }
      // As root, exfat-fuse mounts a block device only: the image goes
      // through a loop device.
      std::string loop_file = JoinPath(scratch.path, "loop");
      if (RunShell("losetup -f --show " + image + " >" + loop_file + " 2>/dev/null") != 0) {
        unusable =
            "no loop device for the exFAT image (losetup failed: a container without "
            "loop devices?)";
        return;
      }
      Bytes name = ReadFileBytes(loop_file);
      loop.assign(name.begin(), name.end());
      while (!loop.empty() && loop.back() == '\n') loop.pop_back();
      if (RunShell("mount.exfat-fuse " + loop + " " + path + " >/dev/null 2>&1") != 0) {
        problem = "mount.exfat-fuse cannot mount " + loop;
        return;
      }
    }
    mounted = true;
  }

  ~FuseMount() {
    if (mounted && RunShell("fusermount -u " + path + " >/dev/null 2>&1") != 0) {
      umount2(path.c_str(), MNT_DETACH);
    }
    if (!loop.empty()) RunShell("losetup -d " + loop + " >/dev/null 2>&1");
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  ScratchDir scratch;  // the image and the mount point, removed after the unmount
  std::string image;
  std::string path;
  std::string loop;
  std::string unusable;  // why the test cannot run on this machine
  std::string problem;   // what failed that should not
  bool mounted = false;
};

// Each program converts its sample installation on the file system, with
// exit 0 and, names taken without regard to case, the files of a run on the
// local disk.
void ConvertsAsOnTheLocalDisk(FileSystem kind) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string sample = SAMPLE_DIR "/" + program->sample;
    ScratchDir local{ScratchDir::kCurrent};
    CopyFiles(sample, local.path);
    FinishedRun reference = RunToEnd({program->path}, local.path, program->keys);
    ASSERT_EQ(reference.status, 0) << reference.output;

    FuseMount disk(kind);
    if (!disk.unusable.empty()) GTEST_SKIP() << disk.unusable;
    ASSERT_TRUE(disk.mounted) << disk.problem;
    const std::string game = JoinPath(disk.path, "GAME");
    ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
    CopyFiles(sample, game);
    FinishedRun run = RunToEnd({program->path}, game, program->keys);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Conversion Successful!"));
    EXPECT_EQ(ByLowerCaseName(Snapshot(game)), ByLowerCaseName(Snapshot(local.path)));
  }
}

// The lock on the game directory holds there too: while a run waits at its
// question, a run of either program stops before its own with 75 and
// --check says so, changing nothing; the waiting run never says the file
// system offers no lock.
void OneRunAtATime(FileSystem kind) {
  FuseMount disk(kind);
  if (!disk.unusable.empty()) GTEST_SKIP() << disk.unusable;
  ASSERT_TRUE(disk.mounted) << disk.problem;
  const std::string game = JoinPath(disk.path, "GAME");
  ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
  CopyFiles(SAMPLE_DIR "/" + kConvert07.sample, game);
  const DirSnapshot before = Snapshot(game);
  RunOptions options;
  options.program = kConvert07.path;
  options.dir = game;
  PtyProcess waiting(options);
  ASSERT_TRUE(WaitForText(waiting, "Go ahead")) << ScreenText(waiting.term);
  for (const Program* second : kPrograms) {
    SCOPED_TRACE(second->name);
    FinishedRun run = RunToEnd({second->path}, game, second->keys);
    EXPECT_EQ(run.status, 75) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Another conversion is at work in this directory"));
    FinishedRun check = RunToEnd({second->path, "--check"}, game, "");
    EXPECT_EQ(check.status, 75) << check.output;
  }
  EXPECT_EQ(SnapshotDuringRun(game), before);
  SendKeys(waiting, "n");
  ASSERT_TRUE(WaitForExit(waiting));
  EXPECT_EQ(waiting.exit_info.code, 0) << waiting.output;
  EXPECT_THAT(waiting.output, Not(HasSubstr("offers no lock")));
}

// The kept folder without hard links: the old record files are moved into
// it and the new ones then take their names. A conversion, and one killed
// at each of its file-changing calls (between those two moves among them),
// is undone to the sample's files, names taken without regard to case;
// the folder and the lock file are gone.
void UndoneAsTheSample(FileSystem kind) {
  FuseMount disk(kind);
  if (!disk.unusable.empty()) GTEST_SKIP() << disk.unusable;
  ASSERT_TRUE(disk.mounted) << disk.problem;
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string sample = SAMPLE_DIR "/" + program->sample;
    const std::string game = JoinPath(disk.path, "GAME");
    const DirSnapshot original = ByLowerCaseName(Snapshot(sample));
    const auto undone = [&](int kill_at) {
      ASSERT_EQ(RunShell("rm -rf '" + game + "'"), 0);
      ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
      CopyFiles(sample, game);
      if (kill_at < 0) {
        FinishedRun run = RunToEnd({program->path}, game, program->keys);
        ASSERT_EQ(run.status, 0) << run.output;
      } else {
        ASSERT_TRUE(RunKilledAtCall({program->path}, game, program->keys, kill_at).killed);
      }
      FinishedRun undo = RunToEnd({program->path, "--undo"}, game, "y");
      // Killed before the lock file had its bytes: on a FUSE drive, which
      // other machines may share, that stops the undo, which says to delete
      // the lock file once no run is starting elsewhere. Done so.
      if (kill_at >= 0 && undo.status == 75 &&
          undo.output.find("delete CONVERT.LCK, then run again.") != std::string::npos) {
        ASSERT_EQ(unlink(JoinPath(game, "CONVERT.LCK").c_str()), 0);
        undo = RunToEnd({program->path, "--undo"}, game, "y");
      }
      EXPECT_TRUE(undo.status == 0 || (kill_at >= 0 && undo.status == 69)) << undo.output;
      DirSnapshot files = ByLowerCaseName(Snapshot(game));
      files.erase("convert.log");
      // Killed while the record was appended to (FAT appends by writing
      // the record anew beside it), with nothing kept yet: the undo changes
      // nothing, and the record's copy beside it goes, an undo that ends 69
      // included.
      EXPECT_TRUE(files == original) << undo.output;
      for (const auto& [name, bytes] : original) {
        EXPECT_TRUE(files.count(name) == 1 && files.at(name) == bytes) << name;
      }
      for (const auto& [name, bytes] : files) EXPECT_EQ(original.count(name), 1u) << name;
    };
    undone(-1);
    if (!TraceSupported()) continue;
    ASSERT_EQ(RunShell("rm -rf '" + game + "'"), 0);
    ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
    CopyFiles(sample, game);
    const KilledRun whole = RunKilledAtCall({program->path}, game, program->keys, -1);
    ASSERT_EQ(whole.status, 0);
    for (int kill_at = 0; kill_at < whole.calls && !::testing::Test::HasFailure(); ++kill_at) {
      SCOPED_TRACE("killed on entering file-changing call " + std::to_string(kill_at));
      undone(kill_at);
    }
  }
}

TEST(FileSystems, UndoOnFat) {
  UndoneAsTheSample(kFat);
}

// On FAT (whose FUSE driver refuses to remove a folder that is not empty
// with EPERM), an undo after play: the game's newer file goes into the kept
// folder's NEWER, every old file comes back, the folder stays, the record
// marks the conversion undone, and the program then converts again.
TEST(FileSystems, UndoAfterPlayOnFatFinishesAndKeepsTheNewerFile) {
  FuseMount disk(kFat);
  if (!disk.unusable.empty()) GTEST_SKIP() << disk.unusable;
  ASSERT_TRUE(disk.mounted) << disk.problem;
  const Program& program = kConvert07;
  const std::string sample = SAMPLE_DIR "/" + program.sample;
  const std::string game = JoinPath(disk.path, "GAME");
  ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
  CopyFiles(sample, game);
  ASSERT_EQ(RunToEnd({program.path}, game, program.keys).status, 0);
  const std::string users = JoinPath(game, NamesLike(game, "users.dat").at(0));
  ASSERT_EQ(RunShell("head -c 1276 /dev/urandom >> '" + users + "'"), 0);
  const std::string played = ContentsOf(game, "users.dat");
  FinishedRun check = RunToEnd({program.path, "--check", "--undo"}, game, "");
  EXPECT_EQ(check.status, 0) << check.output;
  FinishedRun undo = RunToEnd({program.path, "--undo"}, game, "y");
  EXPECT_EQ(undo.status, 0) << undo.output;
  EXPECT_THAT(undo.output, HasSubstr("Undo Successful!"));
  DirSnapshot files = ByLowerCaseName(Snapshot(game));
  files.erase("convert.log");
  EXPECT_EQ(files.erase("old07"), 1u) << "the folder with the newer file stays";
  EXPECT_TRUE(files == ByLowerCaseName(Snapshot(sample)));
  EXPECT_EQ(ContentsOf(JoinPath(game, NamesLike(game, "OLD07").at(0) + "/NEWER"), "users.dat"),
            played);
  EXPECT_EQ(RunToEnd({program.path, "--undo"}, game, "y").status, 69);
  FinishedRun again = RunToEnd({program.path}, game, program.keys);
  EXPECT_EQ(again.status, 0) << again.output;
}

TEST(FileSystems, UndoOnExFat) {
  UndoneAsTheSample(kExFat);
}

TEST(FileSystems, OneRunAtATimeOnFat) {
  OneRunAtATime(kFat);
}

TEST(FileSystems, OneRunAtATimeOnExFat) {
  OneRunAtATime(kExFat);
}

TEST(FileSystems, BothProgramsConvertOnFat) {
  ConvertsAsOnTheLocalDisk(kFat);
}

TEST(FileSystems, BothProgramsConvertOnExFat) {
  ConvertsAsOnTheLocalDisk(kExFat);
}

}  // namespace
