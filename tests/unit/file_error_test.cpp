// The reason beside a failure's code: the host's error number gives a DOS
// code and a condition, the result carries both, and the pending error's
// report has the condition's words.

#include "file_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>

#include "dos_file.h"
#include "scratch.h"

namespace {

struct HostError {
  int host_error;
  DosErrorContext context;
  uint16_t code;
  const char* words;
};

// The same code, told apart by its reason.
const HostError kHostErrors[] = {
    {EACCES, kDosNaming, 5, "permission denied"},
    {EPERM, kDosNaming, 5, "permission denied"},
    {EROFS, kDosNaming, 5, "read-only file system"},
    {ELOOP, kDosNaming, 5, "too many levels of links"},
    {EMLINK, kDosNaming, 5, "too many links"},
    {EBUSY, kDosNaming, 5, "in use by another program"},
    {EISDIR, kDosNaming, 5, "is a directory"},
    {EEXIST, kDosNaming, 5, "the name exists"},
    {ENOSPC, kDosWriting, 101, "no room left on the disk"},
    {EDQUOT, kDosWriting, 101, "disk quota exceeded"},
    {EFBIG, kDosWriting, 101, "file too large"},
    {EIO, kDosReading, 100, "input/output error"},
    {EIO, kDosWriting, 101, "input/output error"},
    // A FUSE driver gone, a network mount cut off: the codes of an I/O error.
    {ENOTCONN, kDosWriting, 101, "the drive's connection was lost"},
    {ECONNABORTED, kDosReading, 100, "the drive's connection was lost"},
    {ENOTCONN, kDosNaming, 5, "the drive's connection was lost"},
    {ENOENT, kDosNaming, 2, "no such file"},
    {ENOTDIR, kDosNaming, 3, "no such directory"},
    {EMFILE, kDosNaming, 4, "too many open files"},
    {EBADF, kDosWriting, 103, "file not open"},
    {EHOSTDOWN, kDosNaming, 5, "system error"},  // not in the table
};

TEST(FileErrorTest, TheStoredFailureCarriesTheHostsReasonInFixedWords) {
  for (const HostError& row : kHostErrors) {
    SCOPED_TRACE(row.words);
    const DosResult failure = DosErrorCode(row.host_error, row.context);
    EXPECT_EQ(failure.code(), row.code);
    PendingFileError pending;
    pending.Store(failure, "rename of users.tmp");
    EXPECT_TRUE(pending.pending());
    EXPECT_EQ(pending.code(), row.code);
    EXPECT_EQ(pending.place(), "rename of users.tmp");
    EXPECT_EQ(FileConditionText(pending.reason()), row.words);
  }
}

// Two failures with the same code and other reasons: the earlier one,
// stored after the later one happened, keeps its own words, for the value
// carries them; nothing the later failure left behind reaches it.
TEST(FileErrorTest, AFailureStoredAfterALaterOneKeepsItsOwnWords) {
  ScratchDir scratch{ScratchDir::kCurrent};
  WriteFileText("USERS.DAT", "x");
  MakeReadOnly("USERS.DAT");
  ASSERT_EQ(mkdir("NEWS.DAT", 0755), 0);
  DosFile users;
  const DosResult users_open = DosOpenExisting(users, "users.dat");
  DosFile objects;
  const DosResult objects_open = DosOpenExisting(objects, "objects.dat");
  DosFile news;
  const DosResult news_open = DosOpenExisting(news, "news.dat");  // the later failure
  ASSERT_EQ(users_open, kDosAccessDenied);
  ASSERT_EQ(objects_open, kDosFileNotFound);
  ASSERT_EQ(news_open, kDosAccessDenied);

  PendingFileError pending;
  pending.Store(users_open, "open of users.dat");
  EXPECT_EQ(pending.code(), kDosAccessDenied);
  EXPECT_EQ(pending.place(), "open of users.dat");
  EXPECT_EQ(FileConditionText(pending.reason()), "read-only file");
  pending.Store(objects_open, "open of objects.dat");
  EXPECT_EQ(pending.code(), kDosFileNotFound);
  EXPECT_EQ(pending.place(), "open of objects.dat");
  EXPECT_EQ(FileConditionText(pending.reason()), "no such file");
  pending.Store(news_open, "open of news.dat");
  EXPECT_EQ(FileConditionText(pending.reason()), "is a directory");
  pending.Store(users_open, "open of users.dat");
  EXPECT_EQ(FileConditionText(pending.reason()), "read-only file");
  EXPECT_EQ(pending.stored(), 4u);
}

// The result of a file operation: empty on success whatever condition it
// was given, else its code and its condition, compared by both, tested
// against a code by the code alone.
TEST(FileErrorTest, AResultIsSuccessOrAFailureWithItsCodeAndReason) {
  const DosResult success;
  EXPECT_TRUE(success.ok());
  EXPECT_FALSE(success.failed());
  EXPECT_EQ(success, kDosOk);
  EXPECT_EQ(DosResult(0, FileCondition::kNoRoom), kDosOk);  // no failure: no reason either

  const DosResult read_only = FileFailure(kDosAccessDenied, FileCondition::kReadOnlyFile);
  EXPECT_TRUE(read_only.failed());
  EXPECT_EQ(read_only.code(), kDosAccessDenied);
  EXPECT_EQ(read_only.condition(), FileCondition::kReadOnlyFile);
  EXPECT_TRUE(read_only == kDosAccessDenied);
  EXPECT_FALSE(read_only == kDosFileNotFound);
  EXPECT_NE(read_only, kDosOk);
  EXPECT_NE(read_only, FileFailure(kDosAccessDenied, FileCondition::kIsDirectory));

  // A code known alone takes the code's own condition.
  EXPECT_EQ(DosResult::OfCode(kIoShortWrite).condition(), FileCondition::kNoRoom);
  EXPECT_EQ(DosResult::OfCode(kDosFileNotFound).condition(), FileCondition::kNoSuchFile);
  EXPECT_EQ(DosResult::OfCode(kDosNoHardLinks).condition(), FileCondition::kUnknown);
}

// The pending error of a run: nothing is pending until a failure is
// stored; a success stores nothing and counts nothing; every failure stored
// counts, the last one is the one reported.
TEST(FileErrorTest, ThePendingErrorHoldsTheLastFailureAndCountsEveryOne) {
  PendingFileError pending;
  EXPECT_FALSE(pending.pending());
  EXPECT_EQ(pending.code(), 0);
  EXPECT_EQ(pending.stored(), 0u);
  pending.Store(kDosOk, "open of users.dat");
  EXPECT_FALSE(pending.pending());
  EXPECT_EQ(pending.stored(), 0u);
  EXPECT_EQ(pending.place(), "");

  pending.Store(DosResult::OfCode(kIoFileNotOpen), "close of users.dat");
  pending.Store(FileFailure(kIoShortWrite, FileCondition::kQuotaExceeded), "write of users.tmp");
  pending.Store(kDosOk, "flush of users.tmp");  // a later success clears nothing
  EXPECT_TRUE(pending.pending());
  EXPECT_EQ(pending.code(), kIoShortWrite);
  EXPECT_EQ(pending.place(), "write of users.tmp");
  EXPECT_EQ(pending.reason(), FileCondition::kQuotaExceeded);
  EXPECT_EQ(pending.stored(), 2u);
}

// On a shared drive an input/output error is most often the drive's
// connection: the run's pending error stores it so; on a local drive, and
// for every other reason, it stores the failure as it came.
TEST(FileErrorTest, AnInputOutputErrorOnASharedDriveIsALostConnection) {
  const DosResult io_error = DosErrorCode(EIO, kDosWriting);
  const DosResult no_room = DosErrorCode(ENOSPC, kDosWriting);
  PendingFileError local;
  local.Store(io_error, "write of users.tmp");
  EXPECT_EQ(local.reason(), FileCondition::kInputOutputError);
  PendingFileError shared;
  shared.SetOnSharedDrive(true);
  shared.Store(io_error, "write of users.tmp");
  EXPECT_EQ(shared.code(), kIoShortWrite);
  EXPECT_EQ(FileConditionText(shared.reason()), "the drive's connection was lost");
  shared.Store(no_room, "write of users.tmp");
  EXPECT_EQ(FileConditionText(shared.reason()), "no room left on the disk");
}

TEST(FileErrorTest, EveryConditionHasWordsOfItsOwnInPlainAscii) {
  std::set<std::string> seen;
  for (int i = 0; i <= static_cast<int>(FileCondition::kAccountNotTaken); ++i) {
    const std::string words(FileConditionText(static_cast<FileCondition>(i)));
    SCOPED_TRACE(words);
    EXPECT_FALSE(words.empty());
    for (char c : words) EXPECT_TRUE(c >= 0x20 && c < 0x7f);
    EXPECT_TRUE(seen.insert(words).second) << "twice";
  }
}

}  // namespace
