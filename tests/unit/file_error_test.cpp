// The reason beside the pending error's code: the host's error number gives
// a DOS code and a condition, and the report's words are the condition's.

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

TEST(FileErrorTest, TheStoredCodeCarriesTheHostsReasonInFixedWords) {
  for (const HostError& row : kHostErrors) {
    SCOPED_TRACE(row.words);
    const uint16_t code = DosErrorCode(row.host_error, row.context);
    EXPECT_EQ(code, row.code);
    StoreIoError(code, "rename of users.tmp");
    EXPECT_EQ(PendingIoError, row.code);
    EXPECT_EQ(PendingIoErrorPlace(), "rename of users.tmp");
    EXPECT_EQ(FileConditionText(PendingIoErrorReason()), row.words);
  }
}

TEST(FileErrorTest, ACodeStoredLaterThanTheLastFailureTakesItsOwnWords) {
  // The last failure noted was a read-only file system (5); the code stored
  // now is an earlier 2, kept aside by its caller.
  EXPECT_EQ(DosErrorCode(EROFS, kDosNaming), 5);
  StoreIoError(2, "open of users.dat");
  EXPECT_EQ(FileConditionText(PendingIoErrorReason()), "no such file");
  StoreIoError(101, "write of users.tmp");
  EXPECT_EQ(FileConditionText(PendingIoErrorReason()), "no room left on the disk");
}

// Two failures with the same code and other reasons: the earlier one,
// stored after the later one happened, keeps its own words, whether the
// handle kept it or its caller took it with its code at once. The code
// alone, stored late, could only get the later failure's words.
TEST(FileErrorTest, AFailureStoredAfterALaterOneKeepsItsOwnWords) {
  ScratchDir scratch{ScratchDir::kCurrent};
  WriteFileText("USERS.DAT", "x");
  MakeReadOnly("USERS.DAT");
  ASSERT_EQ(mkdir("NEWS.DAT", 0755), 0);
  DosFile users;
  ASSERT_EQ(DosOpenExisting(users, "users.dat"), kDosAccessDenied);
  const IoFailure users_open = FailureOf(kDosAccessDenied);
  DosFile objects;
  ASSERT_EQ(DosOpenExisting(objects, "objects.dat"), kDosFileNotFound);
  const IoFailure objects_open = FailureOf(kDosFileNotFound);
  DosFile news;
  ASSERT_EQ(DosOpenExisting(news, "news.dat"), kDosAccessDenied);  // the later failure

  StoreIoError(users.failure, "open of users.dat");
  EXPECT_EQ(PendingIoError, kDosAccessDenied);
  EXPECT_EQ(PendingIoErrorPlace(), "open of users.dat");
  EXPECT_EQ(FileConditionText(PendingIoErrorReason()), "read-only file");
  StoreIoError(users_open, "open of users.dat");
  EXPECT_EQ(FileConditionText(PendingIoErrorReason()), "read-only file");
  StoreIoError(objects.failure, "open of objects.dat");
  EXPECT_EQ(PendingIoError, kDosFileNotFound);
  EXPECT_EQ(FileConditionText(PendingIoErrorReason()), "no such file");
  EXPECT_EQ(objects_open.condition, FileCondition::kNoSuchFile);
  StoreIoError(news.failure, "open of news.dat");
  EXPECT_EQ(FileConditionText(PendingIoErrorReason()), "is a directory");

  // A handle keeps its last failure until another one fails; an open starts
  // afresh.
  EXPECT_EQ(DosClose(users), kIoFileNotOpen);
  EXPECT_EQ(users.failure.code, kIoFileNotOpen);
  EXPECT_EQ(users.failure.condition, FileCondition::kNotOpen);
  WriteFileText("OBJECTS.DAT", "x");
  ASSERT_EQ(DosOpenExisting(users, "objects.dat"), kDosOk);
  EXPECT_EQ(users.failure.code, kDosOk);
  EXPECT_EQ(DosClose(users), kDosOk);
  StoreIoError(0, "");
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
