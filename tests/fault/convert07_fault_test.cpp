// convert07 against the faults of a real machine: a disk that fills up, a
// file-size limit, data files it may not touch. After each, every data file
// must hold either its original bytes or the whole conversion, under its one
// original spelling. (Kills: kill_sweep_test.cpp, for both programs.)

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "background_run.h"
#include "dir_files.h"
#include "programs.h"
#include "scratch.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// The three record files, in the order convert07 converts them.
constexpr const char* kDataFiles[] = {"users.dat", "npcs.dat", "objects.dat"};
constexpr size_t kFileCount = std::size(kDataFiles);

// The three data files of a game directory, as bytes, and their spellings.
struct DataFiles {
  std::string spelling[kFileCount];
  Bytes bytes[kFileCount];
};

DataFiles ReadDataFiles(const std::string& dir) {
  DataFiles files;
  for (size_t i = 0; i < kFileCount; ++i) {
    Names spellings = NamesLike(dir, kDataFiles[i]);
    if (spellings.size() != 1) {
      ADD_FAILURE() << dir << " holds " << spellings.size() << " spellings of " << kDataFiles[i];
      continue;
    }
    files.spelling[i] = spellings[0];
    files.bytes[i] = ReadFileBytes(JoinPath(dir, spellings[0]));
  }
  return files;
}

void WriteDataFiles(const std::string& dir, const DataFiles& files) {
  for (size_t i = 0; i < kFileCount; ++i) {
    for (const std::string& spelling : NamesLike(dir, kDataFiles[i])) {
      std::remove(JoinPath(dir, spelling).c_str());
    }
    WriteFileBytes(JoinPath(dir, files.spelling[i]), files.bytes[i]);
  }
}

// A 0.07 game made by make_game, and the same game converted by a clean run
// of convert07 in a copy of it.
struct Game {
  DataFiles original;
  DataFiles converted;
};

Game MakeGameAndItsConversion(const std::string& make_game_options) {
  Game game;
  ScratchDir made;
  MakeGame(kConvert07.release + " " + made.path + " " + make_game_options);
  game.original = ReadDataFiles(made.path);
  ScratchDir copy;
  WriteDataFiles(copy.path, game.original);
  FinishedRun clean = RunToEnd({kConvert07.path}, copy.path, kConvert07.keys);
  EXPECT_EQ(clean.status, 0) << clean.output;
  game.converted = ReadDataFiles(copy.path);
  for (size_t i = 0; i < kFileCount; ++i) {
    EXPECT_NE(game.converted.bytes[i], game.original.bytes[i]) << kDataFiles[i];
  }
  return game;
}

enum Outcome { kKept, kConverted, kEither };

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case kKept:
      return "kept";
    case kConverted:
      return "converted";
    case kEither:
      break;
  }
  return "kept or converted";
}

// Each data file is there once, under its original spelling, holding its
// original bytes or the whole conversion as expected. Returns what each
// file holds.
std::vector<Outcome> CheckDataFiles(const std::string& dir, const Game& game,
                                    const std::vector<Outcome>& expected) {
  std::vector<Outcome> found(kFileCount, kEither);
  for (size_t i = 0; i < kFileCount; ++i) {
    SCOPED_TRACE(kDataFiles[i]);
    Names spellings = NamesLike(dir, kDataFiles[i]);
    EXPECT_EQ(spellings, Names{game.original.spelling[i]});
    if (spellings.size() != 1) continue;
    Bytes bytes = ReadFileBytes(JoinPath(dir, spellings[0]));
    if (bytes == game.original.bytes[i]) {
      found[i] = kKept;
    } else if (bytes == game.converted.bytes[i]) {
      found[i] = kConverted;
    } else {
      ADD_FAILURE() << "holds " << bytes.size() << " bytes, neither the original "
                    << game.original.bytes[i].size() << " nor the conversion "
                    << game.converted.bytes[i].size();
      continue;
    }
    if (expected[i] != kEither) {
      EXPECT_EQ(found[i], expected[i]) << "expected " << OutcomeName(expected[i]);
    }
  }
  return found;
}

// Temporary files left in dir.
Names TemporaryFiles(const std::string& dir) {
  Names found;
  for (const std::string& entry : ListDir(dir)) {
    if (LowerCase(entry).ends_with(".tmp")) found.push_back(entry);
  }
  return found;
}

// --- A disk that fills up --------------------------------------------------------

// The sizes of the game in the full-disk cases: a small player file, a large
// NPC file and an object file in between, so that each fill level stops a
// different set of files.
constexpr size_t kUsers = 1000;
constexpr size_t kNpcs = 3000;
constexpr size_t kObjects = 1000;
constexpr size_t kUsersConverted = kUsers * 1276;

const std::string kFullDiskGame = "--users " + std::to_string(kUsers) + " --npcs " +
                                  std::to_string(kNpcs) + " --objects " + std::to_string(kObjects);

// How the disk is starved: a small file system filled up to the room
// left, or a limit on the size of any file the program writes (the shell's
// `ulimit -f`), past which writes fail as on a full disk.
enum Starving { kFullDisk, kFileSizeLimit };

struct Starved {
  const char* what;
  Starving how;
  size_t room;  // bytes free when convert07 starts, or the largest file allowed
  std::vector<Outcome> outcome;
  const char* report;  // the run-time error report
};

// With room R on the disk: the player file (1,276,000 bytes converted) fits
// only when R is enough; once it is converted, its old 1,216,000 bytes stay
// in the kept folder OLD07 and are not freed. The NPC file needs 3,828,000
// bytes, the object file 892,000. Under a file-size limit each file must fit
// under the limit by itself.
const Starved kStarvedDisks[] = {
    // No room for the record of the conversion: no step begins.
    {"no room at all",
     kFullDisk,
     0,
     {kKept, kKept, kKept},
     "Runtime error 101 at write of CONVERT.LOG: no room left on the disk."},
    {"room for a few records",
     kFullDisk,
     64 * 1024,
     {kKept, kKept, kKept},
     "Runtime error 101 at write of objects.tmp: no room left on the disk."},
    {"room for half the player file",
     kFullDisk,
     kUsersConverted / 2,
     {kKept, kKept, kKept},
     "Runtime error 101 at write of objects.tmp: no room left on the disk."},
    {"a few records short of the player file",
     kFullDisk,
     kUsersConverted - 8 * 1024,
     {kKept, kKept, kConverted},
     "Runtime error 101 at write of npcs.tmp: no room left on the disk."},
    // The old player file is kept (OLD07): its room is not freed, and the
    // object file does not fit either.
    {"room for the player file, not for the NPC file",
     kFullDisk,
     kUsersConverted + 64 * 1024,
     {kConverted, kKept, kKept},
     "Runtime error 101 at write of objects.tmp: no room left on the disk."},
    {"no file may grow",
     kFileSizeLimit,
     0,
     {kKept, kKept, kKept},
     "Runtime error 101 at write of CONVERT.LOG: file too large."},
    {"files of one block",
     kFileSizeLimit,
     512,
     {kKept, kKept, kKept},
     "Runtime error 101 at write of objects.tmp: file too large."},
    {"files of half the player file",
     kFileSizeLimit,
     kUsersConverted / 1024 * 512,
     {kKept, kKept, kKept},
     "Runtime error 101 at write of objects.tmp: file too large."},
    {"files one block short of the player file",
     kFileSizeLimit,
     kUsersConverted / 512 * 512,
     {kKept, kKept, kConverted},
     "Runtime error 101 at write of npcs.tmp: file too large."},
    {"files as large as the player file, not the NPC file",
     kFileSizeLimit,
     (kUsersConverted / 512 + 2) * 512,
     {kConverted, kKept, kConverted},
     "Runtime error 101 at write of npcs.tmp: file too large."},
};

void ExpectStoppedWithReport(const FinishedRun& run, const char* report) {
  EXPECT_EQ(run.status, 101) << run.output;
  EXPECT_THAT(run.output, HasSubstr(report));
  EXPECT_THAT(run.output, Not(HasSubstr("Renaming...")));
  EXPECT_THAT(run.output, Not(HasSubstr("Conversion Successful!")));
}

// A small tmpfs mounted for one test, unmounted at its end.
struct SmallDisk {
  explicit SmallDisk(size_t bytes) : path(mount_point.path) {
    std::string options = "size=" + std::to_string(bytes);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  // Unmounted here, before the mount point is removed.
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  size_t Free() const {
    struct statvfs st;
    if (statvfs(path.c_str(), &st) != 0) return 0;
    return static_cast<size_t>(st.f_bavail) * st.f_frsize;
  }
  ScratchDir mount_point;
  const std::string& path;
  bool mounted = false;
};

// Fills the disk with a file until exactly `room` bytes (rounded down to
// the page) are left.
void LeaveRoom(const SmallDisk& disk, size_t room) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t filler = disk.Free() - room / page * page;
  WriteFileBytes(JoinPath(disk.path, "FILLER.BIN"), Bytes(filler, 0x46));
  ASSERT_EQ(disk.Free(), room / page * page);
}

TEST(Convert07Fault, AStarvedDiskAtEveryLevelCostsNoDataFile) {
  Game game = MakeGameAndItsConversion(kFullDiskGame);
  for (const Starved& starved : kStarvedDisks) {
    SCOPED_TRACE(starved.what);
    std::optional<SmallDisk> disk;
    std::optional<ScratchDir> local;
    std::string dir;
    long long file_size_limit = -1;
    if (starved.how == kFullDisk) {
      disk.emplace(16 << 20);
      if (!disk->mounted && geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
      ASSERT_TRUE(disk->mounted) << "cannot mount a tmpfs on " << disk->path;
      dir = JoinPath(disk->path, "GAME");
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      WriteDataFiles(dir, game.original);
      LeaveRoom(*disk, starved.room);
    } else {
      dir = local.emplace().path;
      WriteDataFiles(dir, game.original);
      file_size_limit = static_cast<long long>(starved.room);
    }

    // --check sees the shortage first and says how the run would end.
    FinishedRun check = RunToEnd({kConvert07.path, "--check"}, dir, "", file_size_limit);
    EXPECT_EQ(check.status, 67) << check.output;
    EXPECT_THAT(check.output, HasSubstr("  a run would stop with Runtime error 101."));

    FinishedRun run = RunToEnd({kConvert07.path}, dir, kConvert07.keys, file_size_limit);
    ExpectStoppedWithReport(run, starved.report);
    CheckDataFiles(dir, game, starved.outcome);
    EXPECT_EQ(TemporaryFiles(dir), Names{});
  }
}

// --- Data files it may not touch -----------------------------------------------------

TEST(Convert07Fault, ARefusedOrMissingPlayerFileStopsTheRunAndLosesNothing) {
  Game game = MakeGameAndItsConversion("--users 300 --npcs 200 --objects 200");

  // Read-only: kept as it was, still read-only; the other files converted;
  // the empty temporary file stays beside it.
  {
    ScratchDir scratch;
    const std::string& dir = scratch.path;
    WriteDataFiles(dir, game.original);
    std::string users = JoinPath(dir, game.original.spelling[0]);
    MakeReadOnly(users);
    FinishedRun read_only = RunToEnd({kConvert07.path}, dir, kConvert07.keys);
    EXPECT_EQ(read_only.status, 5) << read_only.output;
    // The report names the file as the directory spells it.
    EXPECT_THAT(read_only.output, HasSubstr("Runtime error 005 at open of " +
                                            game.original.spelling[0] + ": read-only file."));
    CheckDataFiles(dir, game, {kKept, kConverted, kConverted});
    struct stat st;
    ASSERT_EQ(stat(users.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(TemporaryFiles(dir), Names{"users.tmp"});
    EXPECT_TRUE(ReadFileBytes(JoinPath(dir, "users.tmp")).empty());
  }

  // Missing: an empty Users.dat, the other files converted.
  {
    ScratchDir scratch;
    const std::string& dir = scratch.path;
    WriteDataFiles(dir, game.original);
    std::remove(JoinPath(dir, game.original.spelling[0]).c_str());
    FinishedRun missing = RunToEnd({kConvert07.path}, dir, kConvert07.keys);
    EXPECT_EQ(missing.status, 2) << missing.output;
    EXPECT_THAT(missing.output, HasSubstr("Runtime error 002 at open of users.dat: no such file."));
    EXPECT_EQ(NamesLike(dir, "users.dat"), Names{"Users.dat"});
    EXPECT_TRUE(ReadFileBytes(JoinPath(dir, "Users.dat")).empty());
    EXPECT_EQ(TemporaryFiles(dir), Names{});
    EXPECT_EQ(ReadFileBytes(JoinPath(dir, game.original.spelling[1])), game.converted.bytes[1]);
    EXPECT_EQ(ReadFileBytes(JoinPath(dir, game.original.spelling[2])), game.converted.bytes[2]);
  }
}

}  // namespace
