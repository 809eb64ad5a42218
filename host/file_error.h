// The pending file error: the DOS code of the last failing file operation,
// where it failed, and the host's reason in words.
//
// The reason is one of a fixed set of conditions, named by one ASCII table,
// so that Linux and Windows print the same words for the same condition in
// any language of the system. The reason travels with the code: the file
// layer notes the condition of each failure it returns (NoteFileFailure), a
// handle keeps the last failure of an operation on it (DosFile::failure),
// and whoever gets a failing code takes its reason with it (FailureOf) at
// once, so that a failure stored later, after other failures, still has its
// own words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class FileCondition : uint8_t {
  kUnknown,
  kNoSuchFile,
  kNoSuchDirectory,
  kNameTooLong,
  kTooManyOpenFiles,
  kPermissionDenied,
  kReadOnlyFileSystem,
  kReadOnlyFile,
  kProtectedFile,
  kNameExists,
  kIsDirectory,
  kNotRegularFile,
  kLinkLoop,
  kInUse,
  kNotEmpty,
  kCrossDevice,
  kTooManyLinks,
  kNoRoom,
  kQuotaExceeded,
  kFileTooLarge,
  kEndOfFile,
  kNotOpen,
  kInputOutputError,
  kInterrupted,
  kNotSupported,
  kMoreThanOneName,
  kSymbolicLink,
  kAccountNotTaken,
  kConnectionLost,  // a network or FUSE drive's connection (the server, the network)
  kNotAFolder,
  kNotYourFolder,          // a folder another user made (not this user's, the owner's or root's)
  kFolderMoved,            // a folder held open is no longer under its name
  kNotTheRunsFile,         // a name the run gave its file leads to another
  kReplacedSinceLook,      // a file opened is not the one the run's look found
  kChangedWhileConverted,  // a record file written to while it was converted
};

// The condition's words: "read-only file system".
std::string_view FileConditionText(FileCondition condition);

// The condition a code stands for when nothing more is known of it.
FileCondition ConditionOfCode(uint16_t code);

// A failure of a file operation: its DOS code and the condition it stands
// for. Code 0: no failure.
struct IoFailure {
  uint16_t code = 0;
  FileCondition condition = FileCondition::kUnknown;
};

// The file layer's note of the failure it is about to return.
void NoteFileFailure(uint16_t code, FileCondition condition);
// Notes the failure and returns its code, for `return FileFailure(5, ...)`.
uint16_t FileFailure(uint16_t code, FileCondition condition);

// The failure that a file operation has just returned with this code: the
// code with the condition noted for it, or with the code's own condition
// when the last failure noted has another code. Taken right after the call,
// before any other file operation; a code kept for later is kept as the
// IoFailure this gives. Code 0 gives no failure.
IoFailure FailureOf(uint16_t code);

// The pending file error: 0 when none. A failing file operation stores its
// code here (overwriting any earlier code) through StoreIoError; nothing
// clears it.
extern uint16_t PendingIoError;

// Stores a failure and where it happened ("open of users.dat"), with its
// own reason.
void StoreIoError(const IoFailure& failure, std::string_view where);
// The same for a code that the file operation has just returned:
// StoreIoError(FailureOf(code), where).
void StoreIoError(uint16_t code, std::string_view where);

// How many failures StoreIoError has stored since the program began: a
// step that stored none went through.
uint32_t IoErrorsStored();

// The place and the reason recorded with the last stored code.
const std::string& PendingIoErrorPlace();
FileCondition PendingIoErrorReason();
