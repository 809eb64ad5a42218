/*
 * Gives each FileCondition its fixed words, turns a bare DOS code into a condition, and keeps a
 * run's pending file error. FileConditionText looks a condition up by value in kConditionTexts,
 * falling back to the words of kUnknown. ConditionOfCode knows only the codes 2-5, 100, 101 and
 * 103. PendingFileError::Store overwrites the earlier failure and its place, counts it, and on a
 * shared drive stores an input/output error as a lost connection.
 */
#include "file_error.h"

#include <iterator>

namespace {

struct ConditionText {
  FileCondition condition;
  std::string_view text;
};

constexpr ConditionText kConditionTexts[] = {
    {FileCondition::kUnknown, "system error"},
    {FileCondition::kNoSuchFile, "no such file"},
    {FileCondition::kNoSuchDirectory, "no such directory"},
    {FileCondition::kNameTooLong, "name too long"},
    {FileCondition::kTooManyOpenFiles, "too many open files"},
    {FileCondition::kPermissionDenied, "permission denied"},
    {FileCondition::kReadOnlyFileSystem, "read-only file system"},
    {FileCondition::kReadOnlyFile, "read-only file"},
    {FileCondition::kProtectedFile, "append-only or immutable file"},
    {FileCondition::kNameExists, "the name exists"},
    {FileCondition::kIsDirectory, "is a directory"},
    {FileCondition::kNotRegularFile, "not a regular file"},
    {FileCondition::kLinkLoop, "too many levels of links"},
    {FileCondition::kInUse, "in use by another program"},
    {FileCondition::kNotEmpty, "directory not empty"},
    {FileCondition::kCrossDevice, "on another file system"},
    {FileCondition::kTooManyLinks, "too many links"},
    {FileCondition::kNoRoom, "no room left on the disk"},
    {FileCondition::kQuotaExceeded, "disk quota exceeded"},
    {FileCondition::kFileTooLarge, "file too large"},
    {FileCondition::kEndOfFile, "end of file"},
    {FileCondition::kNotOpen, "file not open"},
    {FileCondition::kInputOutputError, "input/output error"},
    {FileCondition::kInterrupted, "interrupted"},
    {FileCondition::kNotSupported, "not supported by the file system"},
    {FileCondition::kMoreThanOneName, "more than one name (hard links)"},
    {FileCondition::kSymbolicLink, "a symbolic link"},
    {FileCondition::kAccountNotTaken, "the owner's account could not be taken"},
    {FileCondition::kConnectionLost, "the drive's connection was lost"},
    {FileCondition::kNotAFolder, "not a folder"},
    {FileCondition::kNotYourFolder, "a folder of another user's"},
    {FileCondition::kFolderMoved, "the folder was moved or replaced while the run used it"},
    {FileCondition::kNotTheRunsFile, "the name leads to a file this run did not write"},
    {FileCondition::kReplacedSinceLook, "not the file the run looked at: it was replaced since"},
    {FileCondition::kChangedWhileConverted, "it changed while it was converted"},
};

// This checks only that the table has as many rows as the enum has members up to
// kChangedWhileConverted; a member added after it without moving this check gets the words "system
// error".
static_assert(std::size(kConditionTexts) ==
              static_cast<size_t>(FileCondition::kChangedWhileConverted) + 1);

}  // namespace

std::string_view FileConditionText(FileCondition condition) {
  for (const ConditionText& row : kConditionTexts) {
    if (row.condition == condition) return row.text;
  }
  // Row 0 is kUnknown, so a condition with no row reads "system error".
  return kConditionTexts[0].text;
}

// Any other code, such as 6, gives kUnknown.
FileCondition ConditionOfCode(uint16_t code) {
  switch (code) {
    case 2:
      return FileCondition::kNoSuchFile;
    case 3:
      return FileCondition::kNoSuchDirectory;
    case 4:
      return FileCondition::kTooManyOpenFiles;
    case 5:
      return FileCondition::kPermissionDenied;
    case 100:
      return FileCondition::kEndOfFile;
    case 101:
      return FileCondition::kNoRoom;
    case 103:
      return FileCondition::kNotOpen;
    default:
      return FileCondition::kUnknown;
  }
}

void PendingFileError::Store(const DosResult& failure, std::string_view where) {
  // Success changes neither the stored failure nor the count.
  if (failure.ok()) return;
  ++stored_;
  // Only the condition is replaced, not the code: a failure (101, kInputOutputError) on a shared
  // drive is stored as (101, kConnectionLost).
  failure_ = on_shared_drive_ && failure.condition() == FileCondition::kInputOutputError
                 ? DosResult(failure.code(), FileCondition::kConnectionLost)
                 : failure;
  // The place is replaced together with the failure, so code, reason and place always describe the
  // same failure.
  place_.assign(where);
}
