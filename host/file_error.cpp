#include "file_error.h"

#include <iterator>

uint16_t PendingIoError = 0;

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

static_assert(std::size(kConditionTexts) ==
              static_cast<size_t>(FileCondition::kChangedWhileConverted) + 1);

uint16_t g_last_failure_code = 0;
FileCondition g_last_failure_condition = FileCondition::kUnknown;
std::string g_error_place;
FileCondition g_error_reason = FileCondition::kUnknown;

}  // namespace

std::string_view FileConditionText(FileCondition condition) {
  for (const ConditionText& row : kConditionTexts) {
    if (row.condition == condition) return row.text;
  }
  return kConditionTexts[0].text;
}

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

void NoteFileFailure(uint16_t code, FileCondition condition) {
  g_last_failure_code = code;
  g_last_failure_condition = condition;
}

uint16_t FileFailure(uint16_t code, FileCondition condition) {
  NoteFileFailure(code, condition);
  return code;
}

namespace {
uint32_t g_errors_stored = 0;
}  // namespace

IoFailure FailureOf(uint16_t code) {
  if (code == 0) return IoFailure{};
  return IoFailure{code,
                   code == g_last_failure_code ? g_last_failure_condition : ConditionOfCode(code)};
}

void StoreIoError(const IoFailure& failure, std::string_view where) {
  ++g_errors_stored;
  PendingIoError = failure.code;
  g_error_place.assign(where);
  g_error_reason = failure.condition;
}

void StoreIoError(uint16_t code, std::string_view where) {
  StoreIoError(FailureOf(code), where);
}

uint32_t IoErrorsStored() {
  return g_errors_stored;
}

const std::string& PendingIoErrorPlace() {
  return g_error_place;
}

FileCondition PendingIoErrorReason() {
  return g_error_reason;
}
