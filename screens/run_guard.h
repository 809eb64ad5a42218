// The look at the record files before a run: what each one holds, what the
// run does with it, and what the operator is told.
//
//  - A file of the program's own old release (or a missing one, or one that
//    shows nothing clear) is converted as it always was.
//  - A file already in the 0.08 layout is left as it is.
//  - A file of another old release is refused: the run changes nothing.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "record_check.h"
#include "record_file.h"

enum class FileAction : uint8_t {
  kConvert,
  kLeave,
  kRefuse,
};

struct RecordFilePlan {
  RecordFileFinding finding;
  RecordKind kind = RecordKind::kPlayers;
  Release own = Release::k07;  // the release the use converts from
  FileAction action = FileAction::kConvert;
};

using RecordFilePlans = std::vector<RecordFilePlan>;

// Examines the data file of every use, in order.
RecordFilePlans PlanRecordFiles(std::span<const RecordFileUse> uses);

// None of the record files is there, in any letter case.
bool NoRecordFileFound(const RecordFilePlans& plans);
bool AnyRecordFileRefused(const RecordFilePlans& plans);

// The record file's name as the banners write it: "USERS.DAT".
std::string DisplayName(const RecordFileUse& use);

// The program that converts a release's files: "convert07", "convertb3".
std::string_view ConverterOf(Release release);

// Before the question: one line for each file that will be left as it is,
// then an empty line. Nothing at all when there is none.
void ShowLeftAsTheyAre(std::span<const RecordFileUse> uses, const RecordFilePlans& plans);

// Instead of the question: which file holds what and which program converts
// it, and that nothing was changed.
void ShowRefusal(std::span<const RecordFileUse> uses, const RecordFilePlans& plans);

// Instead of the question: the directory holds none of the record files.
void ShowNotGameDirectory(std::span<const RecordFileUse> uses, Release own);

// Ends the program, telling why, when the directory holds none of the record
// files (ShowNotGameDirectory, exit 66) or a file of another old release
// (ShowRefusal, exit 65). Nothing has been changed then.
void StopUnlessConvertible(std::span<const RecordFileUse> uses, const RecordFilePlans& plans,
                           Release own);

// The record-file steps of a run: each file converted, or its progress line
// saying that it was left as it is.
void RunRecordFileSteps(std::span<const RecordFileUse> uses, const RecordFilePlans& plans);

// --check: what a run would do, with nothing changed, and the program's end.
// The heading with the directory, then for each record file the name found,
// its size, the release, the records and remainder, and what a run does with
// it; then the program's own lines for its side files, written by
// `check_side_files`, which returns false when a run would stop there. Ends
// with 66 when no record file is there, 65 (before the side files) when one
// is refused, 67 when a run would stop on a file error, 68 when it would go
// through but a converted file would not keep its owner and group (another
// user's file), 0 when it would go through.
[[noreturn]] void RunCheck(std::string_view program_name, std::span<const RecordFileUse> uses,
                           Release own, bool (*check_side_files)());

// --check: true when the game directory may be written; otherwise one line
// saying that a run would stop there with Runtime error 005, and false.
bool CheckDirectoryWritable();

// One line of the --check report, in light grey.
void CheckLine(std::string_view text);
