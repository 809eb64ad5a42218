// The file layer on Windows: names without regard to case with the spelling
// on disk, the read-only attribute, reads at positions, the game directory,
// renames that never replace, the replacement of a data file, deny-none
// sharing, a link as the temporary file, and the table of Windows error
// codes.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "dos_file.h"
#include "dos_file_host.h"
#include "windows_scratch.h"

namespace {

// The two contents differ in length (6 and 7 bytes), so size checks and short reads tell them
// apart. Both hold non-text bytes such as 0, so comparisons are byte for byte.
const Bytes kOld = {'o', 'l', 'd', 0, 1, 2};
const Bytes kNew = {'n', 'e', 'w', 9, 8, 7, 6};

// Each test gets its own ScratchDir built with kCurrent, and every name below is given relative to
// it.
class DosFileWindowsTest : public ::testing::Test {
 protected:
  ScratchDir scratch_{ScratchDir::kCurrent};
};

// The names are kept in the order the entries came, so a comparison with a list also checks that
// order.
std::vector<std::string> NamesOf(const std::vector<DosDirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DosDirectoryEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// --- Names -------------------------------------------------------------------

TEST_F(DosFileWindowsTest, NamesAreFoundWithoutRegardToCaseUnderTheirSpellingOnDisk) {
  // The files are created with mixed spellings, so that each lookup below must match without
  // regard to case and return the disk's spelling.
  MakeDir("Game");
  WriteFileBytes("USERS.DAT", kOld);
  WriteFileBytes("Npcs.dat", kOld);
  WriteFileBytes("Game/NEWS.TXT", kOld);
  struct Case {
    std::string asked;
    std::string found;  // empty: none
  };
  const Case cases[] = {
      {"users.dat", "USERS.DAT"},
      {"USERS.DAT", "USERS.DAT"},
      {"Users.Dat", "USERS.DAT"},
      {"NPCS.DAT", "Npcs.dat"},
      {"game\\news.txt", "game\\NEWS.TXT"},  // the directory part as given
      {"game/News.Txt", "game/NEWS.TXT"},
      {"objects.dat", ""},
      {"users.da", ""},
      {"missing\\users.dat", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(DosResolveName(c.asked), c.found);
    // DosSearchEntry gives kDosOk exactly in the cases where DosResolveName found a spelling.
    EXPECT_EQ(DosSearchEntry(c.asked) == kDosOk, !c.found.empty());
  }
  // The delete check tells a missing file (file not found) from a missing directory part (path not
  // found). A file used as a directory counts as a missing path.
  EXPECT_EQ(DosCheckDelete("objects.dat"), kDosFileNotFound);
  EXPECT_EQ(DosCheckDelete("missing\\users.dat"), kDosPathNotFound);
  EXPECT_EQ(DosCheckDelete("USERS.DAT\\users.dat"), kDosPathNotFound);  // a file as directory
}

// A directory, a hidden file and a read-only file each count as an existing entry, asked for in
// any case.
TEST_F(DosFileWindowsTest, EveryKindOfEntryExists) {
  MakeDir("news.dat");
  WriteFileBytes("HIDDEN.DAT", kOld);
  SetHidden("HIDDEN.DAT");
  WriteFileBytes("RO.DAT", kOld);
  SetReadOnly("RO.DAT", true);
  for (const char* name : {"NEWS.DAT", "hidden.dat", "ro.dat"}) {
    EXPECT_EQ(DosSearchEntry(name), kDosOk) << name;
  }
}

// The folder read once: every entry with its spelling on disk, kind and
// size, hidden and read-only files too, "." and ".." left out; each name
// found without regard to case.
TEST_F(DosFileWindowsTest, AFolderReadOnceTellsEachEntryWithItsKindAndSize) {
  MakeDir("Game");
  WriteFileBytes("USERS.DAT", kOld);
  WriteFileBytes("Npcs.dat", kNew);
  SetHidden("Npcs.dat");
  SetReadOnly("USERS.DAT", true);
  DosDirectorySnapshot snapshot;
  ASSERT_EQ(DosReadDirectory(".", snapshot), kDosOk);
  // The listing holds exactly three names, so "." and ".." are absent, and the hidden and
  // read-only files are present.
  EXPECT_EQ(NamesOf(snapshot.entries), (std::vector<std::string>{"Game", "Npcs.dat", "USERS.DAT"}));
  struct Case {
    std::string asked;
    std::string found;  // empty: none
    DosEntryKind kind;
    int64_t size;
  };
  // ".." is not found, so it is absent from both the snapshot lookup and a fresh match. A
  // directory reports size 0.
  const Case cases[] = {
      {"users.dat", "USERS.DAT", kDosRegularFile, static_cast<int64_t>(kOld.size())},
      {"NPCS.DAT", "Npcs.dat", kDosRegularFile, static_cast<int64_t>(kNew.size())},
      {"game", "Game", kDosDirectory, 0},
      {"objects.dat", "", kDosNoEntry, 0},
      {"..", "", kDosNoEntry, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // The snapshot lookup, a fresh DosListMatches and DosSnapshotMatches must agree. Each name has
    // at most one match, and both found entries carry the same name, kind and size.
    const DosDirectoryEntry* entry = DosSnapshotFind(snapshot, c.asked);
    std::vector<DosDirectoryEntry> matches;
    EXPECT_EQ(DosListMatches(c.asked, matches), kDosOk);
    ASSERT_EQ(entry == nullptr, c.found.empty());
    ASSERT_EQ(matches.size(), c.found.empty() ? 0u : 1u);
    EXPECT_EQ(DosSnapshotMatches(snapshot, c.asked).size(), matches.size());
    if (entry == nullptr) continue;
    const DosDirectoryEntry* both[] = {entry, &matches.front()};
    for (const DosDirectoryEntry* found : both) {
      EXPECT_EQ(found->name, c.found);
      EXPECT_EQ(found->kind, c.kind);
      EXPECT_EQ(found->size, c.size);
    }
  }
  SetReadOnly("USERS.DAT", false);
  // The stale entry proves that a failed read empties the snapshot instead of keeping old entries.
  snapshot.entries.push_back(DosDirectoryEntry{"stale"});
  EXPECT_EQ(DosReadDirectory("missing", snapshot), kDosPathNotFound);
  EXPECT_TRUE(snapshot.entries.empty());
  // A file named as a folder gives path not found.
  EXPECT_EQ(DosReadDirectory("USERS.DAT", snapshot), kDosPathNotFound);  // a file as folder
}

// --- Read-only attribute and directories -----------------------------------------

TEST_F(DosFileWindowsTest, ReadOnlyFileIsNeitherOpenedForWritingDeletedReplacedNorRenamedOnto) {
  WriteFileBytes("USERS.DAT", kOld);
  SetReadOnly("USERS.DAT", true);
  WriteFileBytes("users.tmp", kNew);
  WriteFileBytes("other.dat", kNew);

  // Every way of changing the read-only file is refused with access denied, whichever case the
  // name is asked in, and a failed open leaves fd at -1.
  DosFile file;
  EXPECT_EQ(DosOpenExisting(file, "users.dat"), kDosAccessDenied);
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(DosCreate(file, "users.dat"), kDosAccessDenied);
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(DosCheckDelete("users.dat"), kDosAccessDenied);
  EXPECT_EQ(DosDelete("users.dat"), kDosAccessDenied);
  // The rename target differs from the read-only file only in case, and it is still refused.
  EXPECT_EQ(DosRename("other.dat", "Users.Dat"), kDosAccessDenied);
  EXPECT_EQ(DosReplace("users.tmp", "users.dat"), kDosAccessDenied);

  // After all the refusals, each file keeps its bytes and no new name appears in the folder.
  EXPECT_EQ(ReadFileBytes("USERS.DAT"), kOld);
  EXPECT_EQ(ReadFileBytes("users.tmp"), kNew);
  EXPECT_EQ(ReadFileBytes("other.dat"), kNew);
  EXPECT_EQ(ListDir(), (std::vector<std::string>{"USERS.DAT", "other.dat", "users.tmp"}));
}

TEST_F(DosFileWindowsTest, ADirectoryIsNoDataFileAndNoTemporaryFile) {
  // Directories stand under a data name and a temporary name. Open, create and delete all refuse
  // them with access denied, and both stay directories.
  MakeDir("users.dat");
  MakeDir("USERS.TMP");
  DosFile file;
  EXPECT_EQ(DosOpenExisting(file, "users.dat"), kDosAccessDenied);
  EXPECT_EQ(DosCreate(file, "users.tmp"), kDosAccessDenied);
  EXPECT_EQ(DosDelete("users.dat"), kDosAccessDenied);
  EXPECT_EQ(AttributesOf("users.dat") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(AttributesOf("USERS.TMP") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

// --- Renames -------------------------------------------------------------------

TEST_F(DosFileWindowsTest, RenameNeverReplacesAnExistingNameInAnyCase) {
  WriteFileBytes("NEWS.TXT", kNew);
  WriteFileBytes("news.dat", kOld);
  // "NEWS.DAT" matches the existing "news.dat" without regard to case, so the rename is refused
  // and both files keep their bytes.
  EXPECT_EQ(DosRename("news.txt", "NEWS.DAT"), kDosAccessDenied);
  EXPECT_EQ(ReadFileBytes("NEWS.TXT"), kNew);
  EXPECT_EQ(ReadFileBytes("news.dat"), kOld);

  // The system's own rename refuses too, in the same step: nothing between a
  // check and the rename could lose the file in the way.
  EXPECT_EQ(DosHostRenameNoReplace("NEWS.TXT", "news.dat"), kDosAccessDenied);
  EXPECT_EQ(ReadFileBytes("news.dat"), kOld);
  EXPECT_EQ(ListDir(), (std::vector<std::string>{"NEWS.TXT", "news.dat"}));
}

TEST_F(DosFileWindowsTest, RenameMovesTheFileUnderTheNewSpelling) {
  WriteFileBytes("News.txt", kNew);
  // The source is matched in any case, and the file lands under the new name exactly as spelled.
  EXPECT_EQ(DosRename("NEWS.TXT", "News.dat"), kDosOk);
  EXPECT_EQ(ListDir(), (std::vector<std::string>{"News.dat"}));
  EXPECT_EQ(ReadFileBytes("News.dat"), kNew);
  // Once moved, the old name is gone (file not found); a missing directory part gives path not
  // found.
  EXPECT_EQ(DosRename("news.txt", "news.dat"), kDosFileNotFound);
  EXPECT_EQ(DosRename("missing\\news.txt", "news.txt"), kDosPathNotFound);
}

// --- Replacement ---------------------------------------------------------------

TEST_F(DosFileWindowsTest, ReplaceSwapsInTheNewFileUnderTheDataFilesSpelling) {
  WriteFileBytes("USERS.DAT", kOld);
  WriteFileBytes("users.tmp", kNew);
  // Both names are asked in the other case. The result keeps the data file's disk spelling
  // USERS.DAT with the new bytes, and the temporary name disappears.
  EXPECT_EQ(DosReplace("USERS.TMP", "users.dat"), kDosOk);
  EXPECT_EQ(ListDir(), (std::vector<std::string>{"USERS.DAT"}));
  EXPECT_EQ(ReadFileBytes("USERS.DAT"), kNew);
}

TEST_F(DosFileWindowsTest, ReplaceNeedsADataFileAndATemporaryFile) {
  WriteFileBytes("users.tmp", kNew);
  // A missing data file or a missing temporary file both give file not found, and the folder is
  // left as it was.
  EXPECT_EQ(DosReplace("users.tmp", "users.dat"), kDosFileNotFound);
  EXPECT_EQ(DosReplace("npcs.tmp", "users.tmp"), kDosFileNotFound);
  EXPECT_EQ(ListDir(), (std::vector<std::string>{"users.tmp"}));
}

// --- Open files -----------------------------------------------------------------

TEST_F(DosFileWindowsTest, CreateEmptiesAStaleFileUnderItsSpelling) {
  WriteFileBytes("USERS.TMP", kOld);
  DosFile file;
  // Creating under a name that differs only in case reuses the disk spelling: file.path is
  // "USERS.TMP". The stale contents are cut to size 0.
  ASSERT_EQ(DosCreate(file, "users.tmp"), kDosOk);
  EXPECT_EQ(file.path, "USERS.TMP");
  int64_t size = -1;
  EXPECT_EQ(DosFileSize(file, size), kDosOk);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(DosWrite(file, kNew.data(), kNew.size()), kDosOk);
  EXPECT_EQ(DosFlush(file), kDosOk);
  EXPECT_EQ(DosClose(file), kDosOk);
  // Closing resets fd to -1, the same state the not-open checks rely on.
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(ListDir(), (std::vector<std::string>{"USERS.TMP"}));
  EXPECT_EQ(ReadFileBytes("USERS.TMP"), kNew);
}

TEST_F(DosFileWindowsTest, ReadsGiveTheBytesAndAShortReadGives100) {
  WriteFileBytes("Users.dat", kOld);
  DosFile file;
  ASSERT_EQ(DosOpenExisting(file, "USERS.DAT"), kDosOk);
  EXPECT_EQ(file.path, "Users.dat");
  int64_t size = -1;
  EXPECT_EQ(DosFileSize(file, size), kDosOk);
  EXPECT_EQ(size, static_cast<int64_t>(kOld.size()));
  Bytes first(4);
  EXPECT_EQ(DosRead(file, first.data(), first.size()), kDosOk);
  EXPECT_EQ(first, Bytes(kOld.begin(), kOld.begin() + 4));
  Bytes rest(4);
  // The file has 6 bytes. After the first 4 only 2 remain, so a 4-byte read comes up short with
  // kIoShortRead.
  EXPECT_EQ(DosRead(file, rest.data(), rest.size()), kIoShortRead);
  EXPECT_EQ(DosClose(file), kDosOk);
}

// The release of a record file is read from samples at their positions,
// with the file opened for reading only.
TEST_F(DosFileWindowsTest, AReadOnlyOpenTakesAReadOnlyFileAndReadsAtPositionsInPlace) {
  // A read-only open succeeds on a read-only file but refuses a directory with access denied.
  WriteFileBytes("USERS.DAT", kNew);
  SetReadOnly("USERS.DAT", true);
  MakeDir("npcs.dat");
  DosFile file;
  EXPECT_EQ(DosOpenReadOnly(file, "npcs.dat"), kDosAccessDenied);
  EXPECT_EQ(file.fd, -1);
  ASSERT_EQ(DosOpenReadOnly(file, "users.dat"), kDosOk);
  EXPECT_EQ(file.path, "USERS.DAT");
  Bytes first(2);
  EXPECT_EQ(DosRead(file, first.data(), first.size()), kDosOk);
  Bytes at(3);
  // kNew has 7 bytes, so 3 bytes at position 4 are its last three. At position 5 only 2 remain,
  // which gives a short read.
  EXPECT_EQ(DosReadAt(file, 4, at.data(), at.size()), kDosOk);
  EXPECT_EQ(at, Bytes(kNew.begin() + 4, kNew.end()));
  EXPECT_EQ(DosReadAt(file, 5, at.data(), at.size()), kIoShortRead);
  // The reads at positions left the file's own position where it was.
  Bytes next(2);
  // The first read moved the position to 2, and the reads at positions did not move it, so this
  // gives bytes 2 and 3.
  EXPECT_EQ(DosRead(file, next.data(), next.size()), kDosOk);
  EXPECT_EQ(next, Bytes(kNew.begin() + 2, kNew.begin() + 4));
  EXPECT_EQ(DosClose(file), kDosOk);
  EXPECT_EQ(ReadFileBytes("USERS.DAT"), kNew);
  // Reading leaves both the bytes and the read-only attribute untouched.
  EXPECT_NE(AttributesOf("USERS.DAT") & FILE_ATTRIBUTE_READONLY, 0u);
}

// The game directory is entered in any letter case, and named as the disk
// spells it.
TEST_F(DosFileWindowsTest, TheGameDirectoryIsEnteredInAnyCaseAndNamedAsOnDisk) {
  MakeDir("Game");
  WriteFileBytes("Game/USERS.DAT", kOld);
  WriteFileBytes("file.dat", kOld);
  const std::string scratch = DosCurrentDirectory();
  // A failed change, whether to a missing name or to a file, leaves the current directory where it
  // was.
  EXPECT_EQ(DosChangeDirectory("missing"), kDosPathNotFound);
  EXPECT_EQ(DosChangeDirectory("file.dat"), kDosPathNotFound);
  EXPECT_EQ(DosCurrentDirectory(), scratch);

  ASSERT_EQ(DosChangeDirectory("Game"), kDosOk);
  const std::string game = DosCurrentDirectory();
  // The current directory is reported with the disk spelling "Game" and a backslash separator.
  EXPECT_EQ(game, scratch + "\\Game");
  EXPECT_EQ(DosResolveName("users.dat"), "USERS.DAT");
  // Other letter cases, a trailing separator and forward slashes all land on the same directory.
  for (const char* spelling : {"..\\GAME", "..\\game\\", "../gAmE/"}) {
    SCOPED_TRACE(spelling);
    ASSERT_EQ(DosChangeDirectory(spelling), kDosOk);
    EXPECT_EQ(DosCurrentDirectory(), game);
  }
  ASSERT_EQ(DosChangeDirectory(".."), kDosOk);
  EXPECT_EQ(DosCurrentDirectory(), scratch);
}

// A default DosFile is not open, so every operation gives kIoFileNotOpen (103). A failed open
// leaves it in that state.
TEST_F(DosFileWindowsTest, HandlesThatAreNotOpenGive103) {
  DosFile file;
  uint8_t byte = 0;
  int64_t size = 0;
  EXPECT_EQ(DosClose(file), kIoFileNotOpen);
  EXPECT_EQ(DosRead(file, &byte, 1), kIoFileNotOpen);
  EXPECT_EQ(DosWrite(file, &byte, 1), kIoFileNotOpen);
  EXPECT_EQ(DosFileSize(file, size), kIoFileNotOpen);
  EXPECT_EQ(DosFlush(file), kIoFileNotOpen);
  EXPECT_EQ(DosOpenExisting(file, "users.dat"), kDosFileNotFound);
  EXPECT_EQ(DosClose(file), kIoFileNotOpen);
}

// Both files are held open here: one opened existing and one created.
TEST_F(DosFileWindowsTest, OpenFilesDenyOtherProgramsNothing) {
  WriteFileBytes("USERS.DAT", kOld);
  DosFile data;
  DosFile temp;
  ASSERT_EQ(DosOpenExisting(data, "users.dat"), kDosOk);
  ASSERT_EQ(DosCreate(temp, "users.tmp"), kDosOk);
  // Another program may read, write and delete or rename either file while
  // it is open here.
  for (const char* name : {"USERS.DAT", "users.tmp"}) {
    // Another handle asking for read, write and delete access with full sharing must still open
    // each file while it is held here.
    HANDLE other = CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << name << ": error " << GetLastError();
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
  EXPECT_EQ(DosClose(data), kDosOk);
  EXPECT_EQ(DosClose(temp), kDosOk);
}

// users.tmp is a symbolic link to outside.dat. The test is skipped where no such link can be made
// without privilege.
TEST_F(DosFileWindowsTest, CreateNeverWritesThroughALink) {
  WriteFileBytes("outside.dat", kOld);
  if (!CreateSymbolicLinkA("users.tmp", "outside.dat",
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "this system makes no symbolic link here (error " << GetLastError() << ")";
  }
  ASSERT_NE(AttributesOf("users.tmp") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  DosFile file;
  ASSERT_EQ(DosCreate(file, "USERS.TMP"), kDosOk);
  EXPECT_EQ(DosWrite(file, kNew.data(), kNew.size()), kDosOk);
  EXPECT_EQ(DosClose(file), kDosOk);
  // Create replaced the link with a regular file: the link's target keeps its old bytes, and
  // users.tmp holds the new ones.
  EXPECT_EQ(ReadFileBytes("outside.dat"), kOld);
  EXPECT_EQ(AttributesOf("users.tmp") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(ReadFileBytes("users.tmp"), kNew);
}

// --- What stands around a run -------------------------------------------------------

TEST_F(DosFileWindowsTest, AFileOfTwoNamesTellsItsLinkCount) {
  WriteFileBytes("USERS.DAT", kOld);
  WriteFileBytes("NPCS.DAT", kOld);
  // The hard link gives USERS.DAT a second name, so its link count is 2, while NPCS.DAT has 1.
  ASSERT_TRUE(CreateHardLinkA("users.bak", "USERS.DAT", nullptr)) << GetLastError();
  DosEntryInfo info;
  ASSERT_EQ(DosDescribeEntry("users.dat", info), kDosOk);
  EXPECT_EQ(info.kind, kDosRegularFile);
  EXPECT_EQ(info.links, 2u);
  EXPECT_EQ(info.path, "USERS.DAT");
  ASSERT_EQ(DosDescribeEntry("npcs.dat", info), kDosOk);
  EXPECT_EQ(info.kind, kDosRegularFile);
  EXPECT_EQ(info.links, 1u);
  MakeDir("Game");
  ASSERT_EQ(DosDescribeEntry("GAME", info), kDosOk);
  EXPECT_EQ(info.kind, kDosDirectory);
  // For a missing name, info.kind is reset to kDosNoEntry rather than keeping the previous call's
  // kind.
  EXPECT_EQ(DosDescribeEntry("objects.dat", info), kDosFileNotFound);
  EXPECT_EQ(info.kind, kDosNoEntry);
}

// An open that shares nothing fails while any handle is open, whatever that
// handle shares; the holder is unnamed where the Restart Manager names
// nobody (Wine's). The handles are this process's own: on Windows itself the
// Restart Manager names this process, which the look leaves out, so the
// test is Wine's (the end-to-end tests hold the files in another process).
TEST_F(DosFileWindowsTest, AFileHeldOpenWithAnySharingModeIsFound) {
  // Wine is recognised by ntdll exporting wine_get_version.
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr) {
    GTEST_SKIP() << "the Restart Manager names this process itself";
  }
  WriteFileBytes("USERS.DAT", kOld);
  const DWORD kSharings[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
  std::vector<DosFileHolder> holders;
  // not_seen starts at -1, so each call must set it to 0 itself.
  int not_seen = -1;
  for (const DWORD sharing : kSharings) {
    SCOPED_TRACE("sharing " + std::to_string(sharing));
    HANDLE held = CreateFileA("USERS.DAT", GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    // Whatever the sharing mode, the one open handle is found as exactly one holder, with nothing
    // left unseen.
    EXPECT_EQ(DosFindFileHolders("users.dat", holders, not_seen), kDosOk);
    EXPECT_EQ(holders.size(), 1u);
    EXPECT_EQ(not_seen, 0);
    CloseHandle(held);
  }
  // With every handle closed there are no holders, and a name with no file gives file not found.
  EXPECT_EQ(DosFindFileHolders("users.dat", holders, not_seen), kDosOk);
  EXPECT_TRUE(holders.empty());
  EXPECT_EQ(DosFindFileHolders("npcs.dat", holders, not_seen), kDosFileNotFound);
  // Several names in one look: only the held one has a holder.
  WriteFileBytes("NPCS.DAT", kOld);
  HANDLE held = CreateFileA("NPCS.DAT", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  const std::vector<std::string> names = {"USERS.DAT", "npcs.dat", "objects.dat"};
  std::vector<std::vector<DosFileHolder>> each;
  // Holders come back as one list per name, in the order of names. The missing objects.dat gets an
  // empty list and does not fail the whole look.
  DosFindHoldersOfFiles(names, each, not_seen);
  ASSERT_EQ(each.size(), 3u);
  EXPECT_TRUE(each[0].empty());
  EXPECT_EQ(each[1].size(), 1u);
  EXPECT_TRUE(each[2].empty());
  CloseHandle(held);
}

TEST_F(DosFileWindowsTest, CaseTwinsAreEverySpellingInTheFolder) {
  WriteFileBytes("USERS.DAT", kOld);
  std::vector<std::string> spellings;
  // A single spelling is found for a name asked in another case. A name with no twins gives kDosOk
  // and an empty list, and a missing directory gives path not found.
  ASSERT_EQ(DosFindCaseTwins("users.dat", spellings), kDosOk);
  EXPECT_EQ(spellings, std::vector<std::string>{"USERS.DAT"});
  ASSERT_EQ(DosFindCaseTwins("npcs.dat", spellings), kDosOk);
  EXPECT_TRUE(spellings.empty());
  EXPECT_EQ(DosFindCaseTwins("missing\\npcs.dat", spellings), kDosPathNotFound);
}

// --- Error codes -------------------------------------------------------------------

TEST(DosFileWindowsCodes, WindowsErrorsMapToTheDosCodes) {
  // Each case is a Windows error, the kind of operation it came from, and the DOS code expected.
  struct Case {
    DWORD error;
    DosErrorContext context;
    uint16_t expected;
  };
  // The context matters: ERROR_DISK_FULL is 101 while writing but 5 while naming. An error not
  // listed, here ERROR_CRC, falls back to 100 when reading, 101 when writing and 5 when naming.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, kDosNaming, 2},
      {ERROR_PATH_NOT_FOUND, kDosNaming, 3},
      {ERROR_INVALID_NAME, kDosNaming, 3},
      {ERROR_DIRECTORY, kDosNaming, 3},
      {ERROR_TOO_MANY_OPEN_FILES, kDosNaming, 4},
      {ERROR_ACCESS_DENIED, kDosNaming, 5},
      {ERROR_SHARING_VIOLATION, kDosNaming, 5},
      {ERROR_LOCK_VIOLATION, kDosWriting, 5},
      {ERROR_ALREADY_EXISTS, kDosNaming, 5},
      {ERROR_FILE_EXISTS, kDosNaming, 5},
      {ERROR_WRITE_PROTECT, kDosWriting, 5},
      {ERROR_INVALID_HANDLE, kDosReading, 103},
      {ERROR_HANDLE_EOF, kDosReading, 100},
      {ERROR_DISK_FULL, kDosWriting, 101},
      {ERROR_HANDLE_DISK_FULL, kDosWriting, 101},
      {ERROR_DISK_FULL, kDosNaming, 5},
      {ERROR_CRC, kDosReading, 100},  // any other error
      {ERROR_CRC, kDosWriting, 101},
      {ERROR_CRC, kDosNaming, 5},
  };
  for (const Case& c : cases) {
    // The error is cast to int because that is the type DosErrorCode takes.
    EXPECT_EQ(DosErrorCode(static_cast<int>(c.error), c.context), c.expected)
        << "error " << c.error << ", context " << static_cast<int>(c.context);
  }
}

}  // namespace
