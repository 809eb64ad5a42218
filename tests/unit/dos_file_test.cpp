// The file layer: names without regard to case, DOS codes for host failures,
// read-only files (also for root), renames that never replace, temporary
// files that are never written through a link, and the atomic replacement.

#include "dos_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dir_files.h"
#include "record_bytes.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<uint8_t>;

class DosFileTest : public ::testing::Test {
 protected:
  ScratchDir scratch_{ScratchDir::kCurrent};
  const std::string& dir_ = scratch_.path;
};

void MakeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// The spelling DosSnapshotFind gives in a snapshot of the directory, or ""
// when it finds none.
std::string FoundInSnapshot(const std::string& directory, std::string_view name) {
  DosDirectorySnapshot snapshot;
  EXPECT_EQ(DosReadDirectory(directory, snapshot), kDosOk);
  const DosDirectoryEntry* entry = DosSnapshotFind(snapshot, name);
  return entry == nullptr ? "" : entry->name;
}

std::vector<std::string> NamesOf(const std::vector<DosDirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DosDirectoryEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// --- Names -------------------------------------------------------------------

TEST_F(DosFileTest, NamesMatchWithoutRegardToCaseExactSpellingFirstElseByteOrder) {
  struct Case {
    std::vector<std::string> entries;
    std::string asked;
    std::string found;  // empty: none
  };
  const Case cases[] = {
      {{"USERS.DAT"}, "users.dat", "USERS.DAT"},
      {{"Users.dat"}, "USERS.DAT", "Users.dat"},
      {{"uSeRs.DaT"}, "Users.dat", "uSeRs.DaT"},
      {{"USERS.DAT", "users.dat"}, "users.dat", "users.dat"},
      {{"USERS.DAT", "users.dat"}, "USERS.DAT", "USERS.DAT"},
      {{"users.dat", "Users.dat", "USERS.DAT"}, "UsErS.dAt", "USERS.DAT"},
      {{"users.dat", "Users.dat"}, "USERS.dat", "Users.dat"},
      {{"users.dat2", "xusers.dat", "users.da"}, "users.dat", ""},
      {{}, "users.dat", ""},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    const std::string& dir = scratch.path;
    for (const std::string& entry : c.entries) WriteFileText(JoinPath(dir, entry), entry);
    SCOPED_TRACE(c.asked + " among " + std::to_string(c.entries.size()) + " entries");
    {
      ScopedChdir in(dir);
      EXPECT_EQ(DosResolveName(c.asked), c.found);
      EXPECT_EQ(DosSearchEntry(c.asked) == kDosOk, !c.found.empty());
      EXPECT_EQ(FoundInSnapshot(".", c.asked), c.found);
      DosDirectorySnapshot snapshot;
      ASSERT_EQ(DosReadDirectory(".", snapshot), kDosOk);
      EXPECT_EQ(DosResolveName(c.asked, &snapshot), c.found);
    }
    // The same with a directory part: the part is kept as given.
    std::string found_with_dir = c.found.empty() ? "" : JoinPath(dir, c.found);
    EXPECT_EQ(DosResolveName(JoinPath(dir, c.asked)), found_with_dir);
  }
}

TEST_F(DosFileTest, EveryKindOfEntryExists) {
  MakeDir("NEWS.DAT");
  WriteFileText(".Hidden", "x");
  MakeLink("nowhere/at/all", "Dangling.Lnk");
  WriteFileText("READONLY.TXT", "x");
  MakeReadOnly("READONLY.TXT");
  for (const char* name : {"news.dat", ".hidden", "dangling.lnk", "readonly.txt"}) {
    EXPECT_EQ(DosSearchEntry(name), kDosOk) << name;
  }
  EXPECT_EQ(DosSearchEntry("news.txt"), kDosFileNotFound);
  EXPECT_EQ(DosSearchEntry("nodir/news.dat"), kDosPathNotFound);
  EXPECT_EQ(DosSearchEntry(""), kDosFileNotFound);
}

// The one look-up and the snapshot tell each entry as it is on the disk: a
// link as a link (not what it leads to), a directory, a FIFO as another
// kind, the size of regular files only.
TEST_F(DosFileTest, ALookUpAndASnapshotTellEachSpellingWithItsKindAndSize) {
  WriteFileText("USERS.DAT", "0123456789");
  WriteFileText("users.dat", "abc");
  MakeDir("Game");
  MakeLink("USERS.DAT", "Npcs.Lnk");
  MakeLink("nowhere/at/all", "dangling");
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  struct Case {
    std::string asked;
    std::string found;  // DosSnapshotFind's and DosFindEntry's; empty: none
    std::vector<std::string> spellings;
    DosEntryKind kind;  // of the entry found
    int64_t size;
  };
  const Case cases[] = {
      {"users.dat", "users.dat", {"USERS.DAT", "users.dat"}, kDosRegularFile, 3},
      {"Users.Dat", "USERS.DAT", {"USERS.DAT", "users.dat"}, kDosRegularFile, 10},
      {"GAME", "Game", {"Game"}, kDosDirectory, 0},
      {"npcs.lnk", "Npcs.Lnk", {"Npcs.Lnk"}, kDosSymbolicLink, 0},
      {"DANGLING", "dangling", {"dangling"}, kDosSymbolicLink, 0},
      {"Pipe", "pipe", {"pipe"}, kDosOtherKind, 0},
      {"objects.dat", "", {}, kDosNoEntry, 0},
      {"users.da", "", {}, kDosNoEntry, 0},
      {"", "", {}, kDosNoEntry, 0},
      {".", "", {}, kDosNoEntry, 0},
      {"..", "", {}, kDosNoEntry, 0},
  };
  DosDirectorySnapshot snapshot;
  ASSERT_EQ(DosReadDirectory(".", snapshot), kDosOk);
  EXPECT_EQ(snapshot.directory, ".");
  EXPECT_EQ(NamesOf(snapshot.entries), (std::vector<std::string>{"Game", "Npcs.Lnk", "USERS.DAT",
                                                                 "dangling", "pipe", "users.dat"}));
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.asked + "\"");
    const DosDirectoryEntry* entry = DosSnapshotFind(snapshot, c.asked);
    ASSERT_EQ(entry == nullptr, c.found.empty());
    EXPECT_EQ(NamesOf(DosSnapshotMatches(snapshot, c.asked)), c.spellings);
    std::vector<DosDirectoryEntry> matches = {DosDirectoryEntry{"stale"}};
    EXPECT_EQ(DosListMatches(c.asked, matches), kDosOk);
    EXPECT_EQ(NamesOf(matches), c.spellings);
    EXPECT_EQ(DosResolveName(c.asked), c.found);
    if (entry == nullptr) continue;
    EXPECT_EQ(entry->name, c.found);
    EXPECT_EQ(entry->kind, c.kind);
    EXPECT_EQ(entry->size, c.size);
    for (const DosDirectoryEntry& match : matches) {
      if (match.name != c.found) continue;
      EXPECT_EQ(match.kind, c.kind);
      EXPECT_EQ(match.size, c.size);
    }
  }
  // With a directory part: the part is kept in the spellings.
  std::vector<std::string> twins;
  EXPECT_EQ(DosFindCaseTwins(JoinPath(dir_, "USERS.dat"), twins), kDosOk);
  EXPECT_EQ(twins,
            (std::vector<std::string>{JoinPath(dir_, "USERS.DAT"), JoinPath(dir_, "users.dat")}));
}

// A look-up given a snapshot of the name's directory finds the name there,
// without a listing: what the directory held when it was read, a name made
// since not found, one removed since failing at its own call. A snapshot of
// another directory, or one not read to its end, is not used: the name is
// listed for.
TEST_F(DosFileTest, ALookUpGivenASnapshotOfItsDirectoryFindsTheNameThere) {
  WriteFileText("GONE.DAT", "x");
  MakeDir("sub");
  DosDirectorySnapshot game;
  ASSERT_EQ(DosReadDirectory(".", game), kDosOk);
  DosDirectorySnapshot sub;
  ASSERT_EQ(DosReadDirectory("sub", sub), kDosOk);
  DosDirectorySnapshot broken;
  EXPECT_EQ(DosReadDirectory("nodir", broken), kDosPathNotFound);
  DosDirectorySnapshot not_complete = game;
  not_complete.complete = false;
  WriteFileText("NEW.DAT", "x");
  WriteFileText("sub/NEW.DAT", "x");
  ASSERT_EQ(unlink("GONE.DAT"), 0);
  const DosFolder folder = DosGameFolder();
  std::string spelling;

  EXPECT_EQ(DosSearchEntry("new.dat", &game), kDosFileNotFound);
  EXPECT_EQ(DosCheckDelete("new.dat", &game), kDosFileNotFound);
  EXPECT_EQ(DosFindEntryIn(folder, "new.dat", spelling, &game), kDosFileNotFound);
  EXPECT_EQ(DosSearchEntry("gone.dat", &game), kDosOk);
  DosFile file;
  EXPECT_EQ(DosOpenReadOnly(file, "gone.dat", &game), kDosFileNotFound);
  DosEntryInfo info;
  EXPECT_EQ(DosDescribeEntry("gone.dat", info, &game), kDosFileNotFound);

  const DosDirectorySnapshot* not_for_the_name[] = {&sub, &broken, &not_complete, nullptr};
  for (const DosDirectorySnapshot* snapshot : not_for_the_name) {
    SCOPED_TRACE(snapshot == nullptr ? "none" : snapshot->directory);
    EXPECT_EQ(DosResolveName("new.dat", snapshot), "NEW.DAT");
    EXPECT_EQ(DosSearchEntry("gone.dat", snapshot), kDosFileNotFound);
    EXPECT_EQ(DosFindEntryIn(folder, "new.dat", spelling, snapshot), kDosOk);
  }
  EXPECT_EQ(DosResolveName("sub/new.dat", &game), "sub/NEW.DAT");
}

// A directory that is not there gives 3, one whose listing fails (a link
// that leads round in a circle) the code of that failure; neither leaves an
// entry behind.
TEST_F(DosFileTest, ALookUpInADirectoryThatCannotBeListedGivesItsCode) {
  WriteFileText("plain", "x");
  MakeLink("loop", "loop");
  struct Case {
    std::string directory;
    uint16_t code;
  };
  const Case cases[] = {
      {"nodir", kDosPathNotFound},
      {"plain", kDosPathNotFound},
      {"loop", kDosAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    DosDirectorySnapshot snapshot;
    snapshot.entries.push_back(DosDirectoryEntry{"stale"});
    EXPECT_EQ(DosReadDirectory(c.directory, snapshot), c.code);
    EXPECT_TRUE(snapshot.entries.empty());
    EXPECT_EQ(DosSnapshotFind(snapshot, "stale"), nullptr);
    std::vector<DosDirectoryEntry> matches = {DosDirectoryEntry{"stale"}};
    EXPECT_EQ(DosListMatches(c.directory + "/users.dat", matches), c.code);
    EXPECT_TRUE(matches.empty());
    EXPECT_EQ(DosSearchEntry(c.directory + "/users.dat"), c.code);
    std::string path;
    EXPECT_EQ(DosFindEntry(c.directory + "/users.dat", path), c.code);
    EXPECT_EQ(path, c.directory + "/users.dat");
  }
}

// --- Codes ---------------------------------------------------------------------

// Each case lays out a directory, runs one operation and expects its code;
// whatever was refused must be left exactly as it was.
TEST_F(DosFileTest, RefusedOperationsGiveTheirCodeAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<void()> lay_out;
    std::function<DosResult()> run;
    uint16_t expected;
  };
  const auto open_existing = [](const char* name) {
    return [name] {
      DosFile file;
      DosResult code = DosOpenExisting(file, name);
      EXPECT_EQ(file.fd, -1);
      static_cast<void>(DosClose(file));
      return code;
    };
  };
  const auto create = [](const char* name) {
    return [name] {
      DosFile file;
      DosResult code = DosCreate(file, name);
      EXPECT_EQ(file.fd, -1);
      static_cast<void>(DosClose(file));
      return code;
    };
  };
  const auto read_only_file = [](const char* name) {
    return [name] {
      WriteFileText(name, "old contents");
      MakeReadOnly(name);
    };
  };
  const auto open_read_only = [](const char* name) {
    return [name] {
      DosFile file;
      DosResult code = DosOpenReadOnly(file, name);
      EXPECT_EQ(file.fd, -1);
      static_cast<void>(DosClose(file));
      return code;
    };
  };
  // A file elsewhere, and a name of the game directory that leads to it.
  const auto link_to_file = [](const char* name) {
    return [name] {
      WriteFileText("elsewhere", "another's bytes");
      MakeLink("elsewhere", name);
    };
  };
  const auto second_name = [](const char* name) {
    return [name] {
      WriteFileText("elsewhere", "another's bytes");
      ASSERT_EQ(link("elsewhere", name), 0);
    };
  };
  const auto file = [](const char* name) { return [name] { WriteFileText(name, name); }; };
  const auto directory = [](const char* name) { return [name] { MakeDir(name); }; };
  const auto nothing = [] {};

  const Case cases[] = {
      {"open of a missing file", nothing, open_existing("users.dat"), kDosFileNotFound},
      {"open in a missing directory", nothing, open_existing("nodir/users.dat"), kDosPathNotFound},
      {"open below a file", file("USERS.DAT"), open_existing("users.dat/x"), kDosPathNotFound},
      {"open of a directory", directory("USERS.DAT"), open_existing("users.dat"), kDosAccessDenied},
      {"open of a read-only file", read_only_file("USERS.DAT"), open_existing("users.dat"),
       kDosAccessDenied},
      {"open of a FIFO", [] { ASSERT_EQ(mkfifo("USERS.DAT", 0644), 0); },
       open_existing("users.dat"), kDosAccessDenied},
      {"open of a link to a file", link_to_file("USERS.DAT"), open_existing("users.dat"),
       kDosAccessDenied},
      {"open for reading of a link to a file", link_to_file("NPCS.DAT"), open_read_only("npcs.dat"),
       kDosAccessDenied},
      {"append to a file with a second name", second_name("CONVERT.LOG"),
       [] { return DosAppendDurablyOrRewrite("convert.log", "Finished\r\n"); }, kDosAccessDenied},
      {"check of an append to a file with a second name", second_name("CONVERT.LOG"),
       [] { return DosCheckAppend("convert.log"); }, kDosAccessDenied},
      {"look into a folder that is a link",
       [] {
         MakeDir("elsewhere");
         WriteFileText("elsewhere/USERS.DAT", "another's bytes");
         MakeLink("elsewhere", "OLD07");
       },
       [] { return DosSearchEntry("OLD07/users.dat"); }, kDosAccessDenied},
      {"create over a directory", directory("USERS.TMP"), create("users.tmp"), kDosAccessDenied},
      {"create over a read-only file", read_only_file("Users.Tmp"), create("users.tmp"),
       kDosAccessDenied},
      {"create in a missing directory", nothing, create("nodir/users.tmp"), kDosPathNotFound},
      {"delete of a missing file", nothing, [] { return DosDelete("fame.txt"); }, kDosFileNotFound},
      {"delete in a missing directory", nothing, [] { return DosDelete("nodir/fame.txt"); },
       kDosPathNotFound},
      {"delete of a read-only file", read_only_file("PLAYER1.MIL"),
       [] { return DosDelete("player1.mil"); }, kDosAccessDenied},
      {"delete of a directory", directory("PLAYER1.MIL"), [] { return DosDelete("player1.mil"); },
       kDosAccessDenied},
      {"rename of a missing file", nothing, [] { return DosRename("news.txt", "news.dat"); },
       kDosFileNotFound},
      {"rename onto the same spelling",
       [] {
         WriteFileText("news.txt", "new");
         WriteFileText("news.dat", "old");
       },
       [] { return DosRename("news.txt", "news.dat"); }, kDosAccessDenied},
      {"rename onto another spelling",
       [] {
         WriteFileText("NEWS.TXT", "new");
         WriteFileText("News.Dat", "old");
       },
       [] { return DosRename("news.txt", "NEWS.DAT"); }, kDosAccessDenied},
      {"rename onto a read-only file",
       [] {
         WriteFileText("comments.txt", "new");
         WriteFileText("COMMENTS.DAT", "old");
         MakeReadOnly("COMMENTS.DAT");
       },
       [] { return DosRename("comments.txt", "comments.dat"); }, kDosAccessDenied},
      {"rename onto a directory",
       [] {
         WriteFileText("comments.txt", "new");
         MakeDir("comments.dat");
       },
       [] { return DosRename("comments.txt", "comments.dat"); }, kDosAccessDenied},
      {"rename onto a dangling link",
       [] {
         WriteFileText("comments.txt", "new");
         MakeLink("nowhere", "COMMENTS.DAT");
       },
       [] { return DosRename("comments.txt", "comments.dat"); }, kDosAccessDenied},
      {"rename to another case of itself", file("FAME.TXT"),
       [] { return DosRename("fame.txt", "Fame.txt"); }, kDosAccessDenied},
      {"rename into a missing directory", file("fame.txt"),
       [] { return DosRename("fame.txt", "nodir/fame.dat"); }, kDosPathNotFound},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir{ScratchDir::kCurrent};
    c.lay_out();
    std::vector<std::string> names_before = ListDir(".");
    std::vector<Bytes> contents_before;
    for (const std::string& name : names_before) {
      contents_before.push_back(IsRegularFile(name) ? ReadFileBytes(name) : Bytes{});
    }
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_EQ(ListDir("."), names_before);
    for (size_t i = 0; i < names_before.size(); ++i) {
      if (IsRegularFile(names_before[i])) {
        EXPECT_EQ(ReadFileBytes(names_before[i]), contents_before[i]) << names_before[i];
      }
    }
  }
}

TEST_F(DosFileTest, HandlesThatAreNotOpenGive103) {
  DosFile file;
  uint8_t buffer[4] = {};
  int64_t size = -1;
  EXPECT_EQ(DosRead(file, buffer, sizeof buffer), kIoFileNotOpen);
  EXPECT_EQ(DosWrite(file, buffer, sizeof buffer), kIoFileNotOpen);
  EXPECT_EQ(DosFileSize(file, size), kIoFileNotOpen);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(DosFlush(file), kIoFileNotOpen);
  EXPECT_EQ(DosClose(file), kIoFileNotOpen);

  WriteFileText("USERS.DAT", "abc");
  ASSERT_EQ(DosOpenExisting(file, "users.dat"), kDosOk);
  ASSERT_EQ(DosClose(file), kDosOk);
  EXPECT_EQ(DosClose(file), kIoFileNotOpen);  // closed twice
  EXPECT_EQ(DosRead(file, buffer, 1), kIoFileNotOpen);
}

TEST_F(DosFileTest, ShortReadGives100) {
  const Bytes contents = PatternBytes(10, 1);
  WriteFileBytes("USERS.DAT", contents);
  DosFile file;
  ASSERT_EQ(DosOpenExisting(file, "users.dat"), kDosOk);
  EXPECT_EQ(file.path, "USERS.DAT");
  int64_t size = 0;
  ASSERT_EQ(DosFileSize(file, size), kDosOk);
  EXPECT_EQ(size, 10);
  uint8_t buffer[8];
  EXPECT_EQ(DosRead(file, buffer, 8), kDosOk);
  EXPECT_EQ(Bytes(buffer, buffer + 8), Bytes(contents.begin(), contents.begin() + 8));
  EXPECT_EQ(DosRead(file, buffer, 8), kIoShortRead);  // only 2 bytes were left
  EXPECT_EQ(DosClose(file), kDosOk);
}

// Runs in a child process: two writes of 3000 bytes under a 4096-byte file
// size limit, with SIGXFSZ at its default (ending the process). Gives the
// second write's code.
int WriteTwiceUnderAFileSizeLimit() {
  signal(SIGXFSZ, SIG_DFL);
  struct rlimit limit = {4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  DosFile file;
  if (DosCreate(file, "users.tmp") != kDosOk) return 1;
  Bytes bytes(3000, 0xAB);
  if (DosWrite(file, bytes.data(), bytes.size()) != kDosOk) return 2;
  return DosWrite(file, bytes.data(), bytes.size()).code();
}

// Runs in a child process with no file descriptors to spare. Gives the code
// of an open and of a create when both agree.
int OpenAndCreateWithoutDescriptors() {
  struct rlimit limit = {0, 0};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 0;
  setrlimit(RLIMIT_NOFILE, &limit);
  DosFile file;
  DosResult open_code = DosOpenExisting(file, "users.dat");
  DosResult create_code = DosCreate(file, "users.tmp");
  return open_code == create_code ? open_code.code() : 99;
}

// A write past a file-size limit (the kernel's form of a full disk for one
// file) gives 101 instead of killing the program with SIGXFSZ.
TEST_F(DosFileTest, WritePastTheFileSizeLimitGives101) {
  EXPECT_EXIT(std::_Exit(WriteTwiceUnderAFileSizeLimit()), ::testing::ExitedWithCode(kIoShortWrite),
              "");
  // The first write went in whole, the second stopped at the limit.
  EXPECT_EQ(ReadFileBytes("users.tmp").size(), 4096u);
}

TEST_F(DosFileTest, TooManyOpenFilesGives4) {
  WriteFileText("USERS.DAT", "abc");
  EXPECT_EXIT(std::_Exit(OpenAndCreateWithoutDescriptors()),
              ::testing::ExitedWithCode(kDosTooManyOpenFiles), "");
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"USERS.DAT"});
}

TEST_F(DosFileTest, HostErrorsNotEasilyProvokedMapByTheTable) {
  struct Case {
    int host_error;
    DosErrorContext context;
    uint16_t expected;
  };
  const Case cases[] = {
      {ENOSPC, kDosWriting, kIoShortWrite},
      {EDQUOT, kDosWriting, kIoShortWrite},
      {EFBIG, kDosWriting, kIoShortWrite},
      {EIO, kDosWriting, kIoShortWrite},
      {EIO, kDosReading, kIoShortRead},
      {ENFILE, kDosNaming, kDosTooManyOpenFiles},
      {EROFS, kDosNaming, kDosAccessDenied},
      {EBADF, kDosReading, kIoFileNotOpen},
      {ENAMETOOLONG, kDosNaming, kDosPathNotFound},
      {ENOSPC, kDosNaming, kDosAccessDenied},
      // Refusals of a name operation: the tests run as root, so the kernel
      // never gives these here, and a wrong row would go unnoticed.
      {EACCES, kDosNaming, kDosAccessDenied},
      {EPERM, kDosNaming, kDosAccessDenied},
      {EEXIST, kDosNaming, kDosAccessDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorCode(c.host_error, c.context), c.expected)
        << "errno " << c.host_error << " in context " << static_cast<int>(c.context);
  }
}

// --- Read-only files, as root too ------------------------------------------

TEST_F(DosFileTest, ReadOnlyFileIsNeitherWrittenDeletedNorRenamedOnto) {
  const Bytes original = PatternBytes(100, 7);
  WriteFileBytes("USERS.DAT", original);
  MakeReadOnly("USERS.DAT");
  WriteFileText("users.tmp", "new");
  DosFile file;
  EXPECT_EQ(DosOpenExisting(file, "users.dat"), kDosAccessDenied);
  EXPECT_EQ(DosCreate(file, "users.dat"), kDosAccessDenied);
  EXPECT_EQ(DosDelete("users.dat"), kDosAccessDenied);
  EXPECT_EQ(DosCheckDelete("users.dat"), kDosAccessDenied);
  EXPECT_EQ(DosRename("users.tmp", "users.dat"), kDosAccessDenied);
  EXPECT_EQ(DosReplace("users.tmp", "users.dat"), kDosAccessDenied);
  EXPECT_EQ(ReadFileBytes("USERS.DAT"), original);
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"USERS.DAT", "users.tmp"}));
  // A read-only file may still be given a new name, as on DOS.
  EXPECT_EQ(DosRename("users.dat", "users.old"), kDosOk);
  EXPECT_EQ(ReadFileBytes("users.old"), original);
}

// --- Renames -----------------------------------------------------------------

TEST_F(DosFileTest, RenameMovesTheFileUnderTheNewSpelling) {
  const Bytes news = PatternBytes(5000, 3);
  WriteFileBytes("NEWS.TXT", news);
  EXPECT_EQ(DosRename("news.txt", "News.Dat"), kDosOk);
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"News.Dat"});
  EXPECT_EQ(ReadFileBytes("News.Dat"), news);
}

// --- The temporary file --------------------------------------------------------

// Whatever stands under the temporary name (a link anywhere, a stale file, a
// second hard link of another file), the create makes a fresh empty file
// under that entry's spelling, and nothing it pointed to is touched.
TEST_F(DosFileTest, CreateNeverWritesThroughWhatStoodUnderTheName) {
  struct Case {
    const char* what;
    std::function<void(const std::string& outside)> lay_out;
    const char* spelling;
  };
  const Case cases[] = {
      {"link to a file",
       [](const std::string& outside) { MakeLink(outside + "/victim", "users.tmp"); }, "users.tmp"},
      {"link to a file, other case",
       [](const std::string& outside) { MakeLink(outside + "/victim", "USERS.TMP"); }, "USERS.TMP"},
      {"dangling link",
       [](const std::string& outside) { MakeLink(outside + "/created", "Users.Tmp"); },
       "Users.Tmp"},
      {"link to a directory", [](const std::string& outside) { MakeLink(outside, "users.tmp"); },
       "users.tmp"},
      {"hard link of a file",
       [](const std::string& outside) {
         ASSERT_EQ(link((outside + "/victim").c_str(), "USERS.TMP"), 0);
       },
       "USERS.TMP"},
      {"stale file", [](const std::string&) { WriteFileBytes("USERS.TMP", PatternBytes(9999, 4)); },
       "USERS.TMP"},
  };
  const Bytes victim = PatternBytes(3000, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir outside_dir;
    const std::string& outside = outside_dir.path;
    WriteFileBytes(JoinPath(outside, "victim"), victim);
    {
      ScratchDir case_dir{ScratchDir::kCurrent};
      c.lay_out(outside);
      DosFile file;
      ASSERT_EQ(DosCreate(file, "users.tmp"), kDosOk);
      EXPECT_EQ(file.path, c.spelling);
      const Bytes record = PatternBytes(1276, 6);
      EXPECT_EQ(DosWrite(file, record.data(), record.size()), kDosOk);
      EXPECT_EQ(DosClose(file), kDosOk);
      EXPECT_EQ(ListDir("."), std::vector<std::string>{c.spelling});
      EXPECT_TRUE(IsRegularFile(c.spelling));
      EXPECT_EQ(ReadFileBytes(c.spelling), record);
    }
    EXPECT_EQ(ListDir(outside), std::vector<std::string>{"victim"});
    EXPECT_EQ(ReadFileBytes(JoinPath(outside, "victim")), victim);
  }
}

// --- Replacement -----------------------------------------------------------------

TEST_F(DosFileTest, ReplaceSwapsInTheNewFileUnderTheDataFilesSpelling) {
  const Bytes converted = PatternBytes(2552, 8);
  WriteFileBytes("USERS.DAT", PatternBytes(2432, 9));
  WriteFileBytes("users.tmp", converted);
  EXPECT_EQ(DosReplace("users.tmp", "Users.dat"), kDosOk);
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"USERS.DAT"});
  EXPECT_EQ(ReadFileBytes("USERS.DAT"), converted);
}

TEST_F(DosFileTest, ReplaceRefusesWhatMayNotBeDeletedAndAMissingDataFile) {
  WriteFileText("users.tmp", "new");
  EXPECT_EQ(DosReplace("users.tmp", "users.dat"), kDosFileNotFound);
  MakeDir("USERS.DAT");
  EXPECT_EQ(DosReplace("users.tmp", "users.dat"), kDosAccessDenied);
  EXPECT_EQ(DosReplace("npcs.tmp", "users.dat"), kDosFileNotFound);
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"USERS.DAT", "users.tmp"}));
  EXPECT_EQ(ReadFileBytes("users.tmp"), Bytes({'n', 'e', 'w'}));
  EXPECT_EQ(DosSyncDirectory("users.tmp"), kDosOk);
  EXPECT_EQ(DosSyncDirectory("nodir/users.tmp"), kDosPathNotFound);
}

// The existence test stores a code for anything but "searched, not there";
// that rests on these answers.
TEST_F(DosFileTest, ASearchTellsAMissingNameFromADirectoryThatIsNotThere) {
  WriteFileText("News.Txt", "news");
  WriteFileText("plain", "x");
  EXPECT_EQ(DosSearchEntry("NEWS.TXT"), kDosOk);
  EXPECT_EQ(DosSearchEntry("news.dat"), kDosFileNotFound);
  EXPECT_EQ(DosSearchEntry(""), kDosFileNotFound);
  EXPECT_EQ(DosSearchEntry(".."), kDosFileNotFound);
  EXPECT_EQ(DosSearchEntry("nodir/news.txt"), kDosPathNotFound);
  EXPECT_EQ(DosSearchEntry("plain/news.txt"), kDosPathNotFound);
}

// --- Owner and mode ------------------------------------------------------------

// Root gives a file any owner; a user may not. In a child that runs as
// another user, the copy is refused and the result check must see it and
// give the command that repairs it, the name quoted for the shell.
TEST_F(DosFileTest, AnOwnerThatCannotBeKeptGivesTheCommandThatRepairsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  WriteFileBytes("my users.dat", PatternBytes(100, 1));
  ASSERT_EQ(chown("my users.dat", 2000, 2001), 0);
  ASSERT_EQ(chmod("my users.dat", 0640), 0);
  DosFile from;
  DosFile to;
  ASSERT_EQ(DosOpenExisting(from, "my users.dat"), kDosOk);
  ASSERT_EQ(DosCreate(to, "users.tmp"), kDosOk);

  // As root: kept, nothing to repair.
  std::string repair = "stale";
  EXPECT_EQ(DosCopyOwnerAndMode(from, to, repair), kDosOk);
  EXPECT_EQ(repair, "");
  struct stat st;
  ASSERT_EQ(stat("users.tmp", &st), 0);
  EXPECT_EQ(st.st_uid, 2000u);
  EXPECT_EQ(st.st_gid, 2001u);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // As another user, on a file that user owns: refused, and said so.
  ASSERT_EQ(chown("users.tmp", 1000, 1000), 0);
  ASSERT_EQ(chmod("users.tmp", 0600), 0);
  EXPECT_EXIT(
      {
        if (setgid(1000) != 0 || setuid(1000) != 0) _exit(3);
        std::string command;
        DosResult code = DosCopyOwnerAndMode(from, to, command);
        std::fprintf(stderr, "[%u %s]", code.code(), command.c_str());
        _exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[0 chown 2000:2001 'my users\\.dat'; chmod 640 'my users\\.dat'\\]");
  static_cast<void>(DosClose(from));
  static_cast<void>(DosClose(to));
}

// What the layer makes in a directory (a file, a record begun by an
// append, a folder) takes the directory's group and, of its permissions,
// the group's and the others' read (and search); never the others' write,
// whatever the umask, which may take more away but never the owner's.
TEST_F(DosFileTest, WhatIsMadeTakesItsDirectorysGroupAndNeverTheOthersWrite) {
  struct Case {
    mode_t directory;
    mode_t umask;
    mode_t file;
    mode_t folder;
  };
  const Case cases[] = {
      {0755, 022, 0644, 0755},   {0755, 000, 0644, 0755},  // umask 000: no write for others
      {0777, 000, 0664, 0775},   {0750, 000, 0640, 0750},
      {0700, 000, 0600, 0700},   {0775, 077, 0600, 0700},  // the umask takes more
      {0755, 0277, 0600, 0700},                            // but never the owner's
      {02775, 002, 0664, 02775},                           // a set-gid folder's set-gid
  };
  // Root gives the directory a group of its own, which the new entries take.
  const gid_t group = geteuid() == 0 ? 4321 : getegid();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.directory << " umask " << c.umask);
    ScratchDir case_dir{ScratchDir::kCurrent};
    ASSERT_EQ(mkdir("game", 0700), 0);
    ASSERT_EQ(chown("game", static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod("game", c.directory), 0);
    const mode_t before = umask(c.umask);
    DosFile file;
    const DosResult created = DosCreate(file, "game/users.tmp");
    static_cast<void>(DosClose(file));
    const DosResult appended = DosAppendDurablyOrRewrite("game/CONVERT.LOG", "Finished\r\n");
    DosFolder game;
    DosFolder kept;
    DosResult made = DosOpenFolder(DosGameFolder(), "game", game);
    if (made == kDosOk) made = DosMakeFolder(game, "OLD07", DosFolderMaking::kNew, kept);
    umask(before);
    ASSERT_EQ(created, kDosOk);
    ASSERT_EQ(appended, kDosOk);
    ASSERT_EQ(made, kDosOk);
    const struct {
      const char* path;
      mode_t mode;
    } made_entries[] = {
        {"game/users.tmp", c.file}, {"game/CONVERT.LOG", c.file}, {"game/OLD07", c.folder}};
    for (const auto& entry : made_entries) {
      SCOPED_TRACE(entry.path);
      struct stat st;
      ASSERT_EQ(stat(entry.path, &st), 0);
      EXPECT_EQ(st.st_mode & 07777, entry.mode) << std::oct << (st.st_mode & 07777);
      EXPECT_EQ(st.st_gid, group);
    }
  }
}

// A handle tells which file it is: two names of one file are one file, and
// a file of the same bytes elsewhere is another.
TEST_F(DosFileTest, AHandleTellsItsDeviceAndInode) {
  WriteFileText("USERS.DAT", "records");
  WriteFileText("copy.dat", "records");
  ASSERT_EQ(link("USERS.DAT", "second.dat"), 0);
  DosFile users, second, copy, closed;
  ASSERT_EQ(DosOpenReadOnly(users, "users.dat"), kDosOk);
  ASSERT_EQ(DosOpenExisting(second, "second.dat"), kDosOk);
  ASSERT_EQ(DosOpenReadOnly(copy, "copy.dat"), kDosOk);
  DosFileIdentity a, b, c, none;
  EXPECT_EQ(DosIdentityOf(users, a), kDosOk);
  EXPECT_EQ(DosIdentityOf(second, b), kDosOk);
  EXPECT_EQ(DosIdentityOf(copy, c), kDosOk);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  struct stat st;
  ASSERT_EQ(stat("USERS.DAT", &st), 0);
  EXPECT_EQ(a.device, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(a.inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(DosIdentityOf(closed, none), kIoFileNotOpen);
  static_cast<void>(DosClose(users));
  static_cast<void>(DosClose(second));
  static_cast<void>(DosClose(copy));
}

// --- Folders held open, files without a name -------------------------------------

// The words of a failure's reason.
std::string WordsOf(const DosResult& failure) {
  return std::string(FileConditionText(failure.condition()));
}

// A folder the layer holds is reached through its handle: moved away and
// its name given to a link or to another folder meanwhile, what goes into
// it still goes into it, never where the name now leads, and its flush
// says it was moved until it is back under its name.
TEST_F(DosFileTest, AFolderHeldIsReachedThroughItsHandleWhateverTakesItsName) {
  WriteFileText("USERS.DAT", "records");
  MakeDir("elsewhere");
  const DosFolder game = DosGameFolder();
  DosFolder kept;
  ASSERT_EQ(DosMakeFolder(game, "OLD07", DosFolderMaking::kNew, kept), kDosOk);
  EXPECT_EQ(kept.name, "OLD07");
  EXPECT_EQ(DosSyncFolder(kept), kDosOk);
  ASSERT_EQ(rename("OLD07", "moved"), 0);
  MakeLink("elsewhere", "OLD07");
  EXPECT_EQ(DosLinkInto(game, "users.dat", kept, "USERS.DAT"), kDosOk);
  EXPECT_EQ(ReadFileText("moved/USERS.DAT"), "records");
  EXPECT_FALSE(PathExists("elsewhere/USERS.DAT"));
  DosResult code = DosSyncFolder(kept);
  EXPECT_EQ(code, kDosAccessDenied);
  EXPECT_EQ(WordsOf(code), "the folder was moved or replaced while the run used it");
  ASSERT_EQ(unlink("OLD07"), 0);
  MakeDir("OLD07");
  EXPECT_EQ(DosSyncFolder(kept), kDosAccessDenied) << "another folder under its name";
  ASSERT_EQ(rmdir("OLD07"), 0);
  ASSERT_EQ(rename("moved", "OLD07"), 0);
  EXPECT_EQ(DosSyncFolder(kept), kDosOk);
  // Out again, and the folder removed through its holder.
  EXPECT_EQ(DosMoveInto(kept, "users.dat", game, "USERS.OLD"), kDosOk);
  EXPECT_EQ(ReadFileText("USERS.OLD"), "records");
  EXPECT_EQ(DosMakeFolder(game, "old07", DosFolderMaking::kNew, kept), kDosAccessDenied)
      << "a name taken in any case is never made anew";
  ASSERT_EQ(DosOpenFolder(game, "old07", kept), kDosOk);
  EXPECT_EQ(DosRemoveFolder(game, kept), kDosOk);
  EXPECT_FALSE(PathExists("OLD07"));
}

// A folder is opened only as the run's own: never through a link, never a
// file, and never a folder of another user's (as root, who may enter any).
TEST_F(DosFileTest, AFolderIsOpenedOnlyWhereItIsTheRunsOwn) {
  MakeDir("mine");
  MakeDir("target");
  MakeLink("target", "link");
  WriteFileText("file", "bytes");
  struct Case {
    std::string name;
    uint16_t code;
    std::string words;  // of a refusal
  };
  std::vector<Case> cases = {
      {"MINE", 0, ""},
      {"link", kDosAccessDenied, "a symbolic link"},
      {"file", kDosAccessDenied, "not a folder"},
      {"none", kDosFileNotFound, ""},
  };
  if (geteuid() == 0) {
    MakeDir("theirs");
    ASSERT_EQ(chown("theirs", 4321, 4321), 0);
    cases.push_back({"theirs", kDosAccessDenied, "a folder of another user's"});
  }
  const DosFolder game = DosGameFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosFolder folder;
    const DosResult code = DosOpenFolder(game, c.name, folder);
    EXPECT_EQ(code, c.code);
    if (!c.words.empty()) {
      EXPECT_EQ(WordsOf(code), c.words);
    }
    EXPECT_EQ(folder.IsOpen(), code == kDosOk);
    if (code == kDosOk) {
      EXPECT_EQ(folder.name, "mine");
    }
  }
}

// Converted records go into a file without a name where the file system
// makes one: no entry shows until it is given its name, which it takes
// only where no entry holds it, in any case.
TEST_F(DosFileTest, AFileMadeWithoutANameShowsOnlyOnceItIsGivenOne) {
  WriteFileText("users.tmp", "a stale leftover");
  DosFile file;
  ASSERT_EQ(DosCreateUnnamed(file, "users.tmp"), kDosOk);
  EXPECT_TRUE(DosSearchEntry("users.tmp") != kDosOk || ReadFileText("users.tmp").empty())
      << "the leftover is not replaced";
  if (!file.unnamed) {
    static_cast<void>(DosClose(file));
    GTEST_SKIP() << "this file system makes no file without a name";
  }
  EXPECT_EQ(DosSearchEntry("users.tmp"), kDosFileNotFound);
  ASSERT_EQ(DosWrite(file, "converted", 9), kDosOk);
  ASSERT_EQ(DosGiveName(file), kDosOk);
  EXPECT_EQ(ReadFileText("users.tmp"), "converted");
  EXPECT_EQ(DosGiveName(file), kDosOk);
  DosFileIdentity made;
  ASSERT_EQ(DosIdentityOf(file, made), kDosOk);
  EXPECT_EQ(DosNameLeadsTo("users.tmp", made), kDosOk);
  static_cast<void>(DosClose(file));
  DosFile second;
  ASSERT_EQ(DosCreateUnnamed(second, "npcs.tmp"), kDosOk);
  WriteFileText("NPCS.TMP", "someone else's");
  EXPECT_EQ(DosGiveName(second), kDosAccessDenied);
  EXPECT_EQ(ReadFileText("NPCS.TMP"), "someone else's");
  static_cast<void>(DosClose(second));
}

// A name leads to the file a handle holds only where it is that file: under
// a second name too, never through a link to it, never another file.
TEST_F(DosFileTest, ANameLeadsToTheOpenFileOnlyWhereItIsThatFile) {
  WriteFileText("USERS.DAT", "records");
  WriteFileText("other.dat", "records");
  ASSERT_EQ(link("USERS.DAT", "second.dat"), 0);
  MakeLink("USERS.DAT", "link.dat");
  DosFile file;
  DosFileIdentity held;
  ASSERT_EQ(DosOpenReadOnly(file, "users.dat"), kDosOk);
  ASSERT_EQ(DosIdentityOf(file, held), kDosOk);
  EXPECT_EQ(DosNameLeadsTo("users.dat", held), kDosOk);
  EXPECT_EQ(DosNameLeadsTo("second.dat", held), kDosOk);
  for (const char* name : {"link.dat", "other.dat"}) {
    SCOPED_TRACE(name);
    const DosResult code = DosNameLeadsTo(name, held);
    EXPECT_EQ(code, kDosAccessDenied);
    EXPECT_EQ(WordsOf(code), "the name leads to a file this run did not write");
  }
  EXPECT_EQ(DosNameLeadsTo("none.dat", held), kDosFileNotFound);
  static_cast<void>(DosClose(file));
}

// An open file's stamp moves when anyone writes to it (an append, bytes
// written over in place), and not when it is read.
TEST_F(DosFileTest, AStampMovesWhenTheFileIsWrittenToNotWhenItIsRead) {
  WriteFileText("USERS.DAT", "records");
  DosFile file;
  ASSERT_EQ(DosOpenExisting(file, "users.dat"), kDosOk);
  DosFileStamp before;
  DosFileStamp now;
  ASSERT_EQ(DosStampOf(file, before), kDosOk);
  EXPECT_EQ(before.size, 7);
  char bytes[7];
  ASSERT_EQ(DosRead(file, bytes, sizeof bytes), kDosOk);
  ASSERT_EQ(DosStampOf(file, now), kDosOk);
  EXPECT_EQ(now, before) << "a read moved the stamp";
  usleep(20000);
  WriteFileText("USERS.DAT", "RECORDS");  // the same size, written over
  ASSERT_EQ(DosStampOf(file, now), kDosOk);
  EXPECT_EQ(now.size, before.size);
  EXPECT_NE(now, before) << "bytes written over in place did not move the stamp";
  FILE* append = std::fopen("USERS.DAT", "ab");
  ASSERT_NE(append, nullptr);
  std::fputs("+1", append);
  std::fclose(append);
  ASSERT_EQ(DosStampOf(file, now), kDosOk);
  EXPECT_EQ(now.size, 9);
  static_cast<void>(DosClose(file));
}

}  // namespace

namespace {

// The descriptors this process holds open.
size_t OpenDescriptors() {
  return ListDir("/proc/self/fd").size();
}

}  // namespace

// A handle owns its descriptor: it closes when the handle goes, moves to
// another handle without a second close, and a handle given another closes
// the one it held.
TEST_F(DosFileTest, AHandleClosesWhenItGoesAndMovesWithoutASecondClose) {
  WriteFileText("USERS.DAT", "records");
  WriteFileText("NPCS.DAT", "npcs");
  const size_t before = OpenDescriptors();
  {
    DosFile file;
    ASSERT_EQ(DosOpenReadOnly(file, "users.dat"), kDosOk);
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before) << "closed when it went";

  DosFile first;
  ASSERT_EQ(DosOpenReadOnly(first, "users.dat"), kDosOk);
  const int descriptor = first.fd;
  DosFile moved(std::move(first));
  EXPECT_EQ(moved.fd, descriptor);
  EXPECT_EQ(first.fd, -1);  // NOLINT(bugprone-use-after-move): what a move leaves
  char byte = 0;
  EXPECT_EQ(DosReadAt(moved, 0, &byte, 1), kDosOk);
  EXPECT_EQ(byte, 'r');
  EXPECT_EQ(OpenDescriptors(), before + 1);

  DosFile other;
  ASSERT_EQ(DosOpenReadOnly(other, "npcs.dat"), kDosOk);
  EXPECT_EQ(OpenDescriptors(), before + 2);
  moved = std::move(other);
  EXPECT_EQ(OpenDescriptors(), before + 1) << "the handle given another closed its own";
  EXPECT_EQ(DosReadAt(moved, 0, &byte, 1), kDosOk);
  EXPECT_EQ(byte, 'n');
  EXPECT_EQ(DosClose(moved), kDosOk);
  EXPECT_EQ(DosClose(moved), kIoFileNotOpen) << "closed once";
  EXPECT_EQ(OpenDescriptors(), before);
}

// A temporary file that is to take a name is discarded unless committed:
// whatever way its writer leaves it (never named, named, gone without a
// word), nothing of it stays and nothing else is touched; committed, it
// stays under the name it has, closed.
TEST_F(DosFileTest, AReplacementFileIsDiscardedUnlessCommitted) {
  const size_t before = OpenDescriptors();
  struct Case {
    const char* what;
    bool give_name;
    bool commit;
    bool discard_first;  // Discard called by its writer before it goes
  };
  const Case cases[] = {
      {"gone without a name", false, false, false},
      {"named, then gone", true, false, false},
      {"named, discarded, then gone", true, false, true},
      {"named and committed", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir{ScratchDir::kCurrent};
    WriteFileText("USERS.DAT", "old records");
    bool named = false;
    {
      DosReplacementFile temp;
      ASSERT_EQ(temp.Create("users.tmp"), kDosOk);
      ASSERT_EQ(DosWrite(temp.file(), "converted", 9), kDosOk);
      if (c.give_name) {
        ASSERT_EQ(DosGiveName(temp.file()), kDosOk);
      }
      named = DosSearchEntry("users.tmp") == kDosOk;
      EXPECT_EQ(named, c.give_name || !temp.file().unnamed);
      if (c.discard_first) temp.Discard();
      if (c.commit) {
        EXPECT_EQ(temp.Commit(), kDosOk);
        EXPECT_EQ(temp.file().fd, -1) << "closed by its commit";
        temp.Discard();  // a committed file stays whatever follows
      }
    }
    EXPECT_EQ(OpenDescriptors(), before);
    if (c.commit) {
      EXPECT_EQ(ListDir("."), (std::vector<std::string>{"USERS.DAT", "users.tmp"}));
      EXPECT_EQ(ReadFileText("users.tmp"), "converted");
    } else {
      EXPECT_EQ(ListDir("."), std::vector<std::string>{"USERS.DAT"});
    }
    EXPECT_EQ(ReadFileText("USERS.DAT"), "old records");
  }
}

// A file without a name, discarded, removes no entry of the name it was to
// take: one someone else put there meanwhile stays.
TEST_F(DosFileTest, AReplacementFileWithoutANameLeavesTheNameAlone) {
  DosReplacementFile temp;
  ASSERT_EQ(temp.Create("users.tmp"), kDosOk);
  if (!temp.file().unnamed) GTEST_SKIP() << "this file system makes no file without a name";
  WriteFileText("USERS.TMP", "someone else's");
  temp.Discard();
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"USERS.TMP"});
  EXPECT_EQ(ReadFileText("USERS.TMP"), "someone else's");
}
