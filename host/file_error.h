// File failures: what a file operation came to (DosResult: its DOS code and
// the condition it stands for), the pending file error of a run, and the
// words of each condition.
//
// The reason is one of a fixed set of conditions, named by one ASCII table,
// so that Linux and Windows print the same words for the same condition in
// any language of the system. The file layer returns each failure with its
// condition in the value; no state outside the value carries a reason.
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

// What a file operation came to: success (empty), or its failure, the DOS
// code with the condition it stands for. The reason travels in the value,
// so a failure kept for later, after other failures, still has its own
// words.
class [[nodiscard]] DosResult {
 public:
  constexpr DosResult() = default;
  // Code 0 is success, whatever the condition.
  constexpr DosResult(uint16_t code, FileCondition condition)
      : code_(code), condition_(code == 0 ? FileCondition::kUnknown : condition) {}
  // A failure known only by its code: the code's own condition.
  static DosResult OfCode(uint16_t code) { return DosResult(code, ConditionOfCode(code)); }

  constexpr bool ok() const { return code_ == 0; }
  constexpr bool failed() const { return code_ != 0; }
  constexpr uint16_t code() const { return code_; }
  constexpr FileCondition condition() const { return condition_; }

  constexpr bool operator==(const DosResult&) const = default;
  // Whether it failed with that code (0: whether it went through).
  constexpr bool operator==(uint16_t code) const { return code_ == code; }

 private:
  uint16_t code_ = 0;
  FileCondition condition_ = FileCondition::kUnknown;
};

// A failure the file layer returns: `return FileFailure(5, ...)`.
constexpr DosResult FileFailure(uint16_t code, FileCondition condition) {
  return DosResult(code, condition);
}

// The pending file error of a run: the failure a file operation stored last,
// where it failed ("open of users.dat"), and how many failures have been
// stored. A failure is stored and the run goes on; the console stops the
// program with the report at its next text output (console.h). Nothing
// clears it. One value, the run's (engine's Run), which main gives the
// console at its start.
class PendingFileError {
 public:
  // The game directory is on a drive other machines may share (DosDrive):
  // an input/output error there is most often the drive's connection, and
  // is stored as a lost connection, with its words and advice.
  void SetOnSharedDrive(bool shared) { on_shared_drive_ = shared; }

  // Stores a failure (overwriting any earlier one) with where it happened;
  // success stores nothing.
  void Store(const DosResult& failure, std::string_view where);

  bool pending() const { return failure_.failed(); }
  uint16_t code() const { return failure_.code(); }
  FileCondition reason() const { return failure_.condition(); }
  const std::string& place() const { return place_; }
  // How many failures have been stored: a step that stored none went
  // through.
  uint32_t stored() const { return stored_; }

 private:
  DosResult failure_;
  std::string place_;
  uint32_t stored_ = 0;
  bool on_shared_drive_ = false;
};
