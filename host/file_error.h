// The pending file error: the DOS code of the last failing file operation,
// where it failed, and the host's reason in words.
//
// The reason is one of a fixed set of conditions, named by one ASCII table,
// so that Linux and Windows print the same words for the same condition in
// any language of the system. The file layer notes the condition of each
// failure it returns (NoteFileFailure); StoreIoError takes it over when it
// stores that failure's code.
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
};

// The condition's words: "read-only file system".
std::string_view FileConditionText(FileCondition condition);

// The condition a code stands for when nothing more is known of it.
FileCondition ConditionOfCode(uint16_t code);

// The file layer's note of the failure it is about to return.
void NoteFileFailure(uint16_t code, FileCondition condition);
// Notes the failure and returns its code, for `return Refuse(5, ...)`.
uint16_t FileFailure(uint16_t code, FileCondition condition);

// The pending file error: 0 when none. A failing file operation stores its
// code here (overwriting any earlier code) through StoreIoError; nothing
// clears it.
extern uint16_t PendingIoError;

// Stores a failing file operation's code and where it failed ("open of
// users.dat"), with the reason the file layer noted for that code (or the
// code's own, when the last failure noted was another).
void StoreIoError(uint16_t code, std::string_view where);

// How many failures StoreIoError has stored since the program began: a
// step that stored none went through.
uint32_t IoErrorsStored();

// The place and the reason recorded with the last stored code.
const std::string& PendingIoErrorPlace();
FileCondition PendingIoErrorReason();
