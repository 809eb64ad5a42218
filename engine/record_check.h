// What a record file on disk holds: its spelling, its size and the release
// its records show (release.h), read through the file layer without changing
// anything. Where the file's size is a whole number of records of more than
// one layout, the whole file is read once and every record weighed under
// each of those layouts; otherwise at most kMaxSampledRecords records of
// each layout are read, one positioned read each, whatever the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos_file.h"
#include "release.h"

struct RecordFileFinding {
  std::string spelling;  // the entry on disk; empty when there is none
  DosResult open_code;   // 0, or why the file could not be read (2: none)
  int64_t size = 0;
  Release release = Release::k07;
  int64_t records = 0;    // whole records in the recognised layout
  int64_t remainder = 0;  // bytes after them
  Evidence evidence = Evidence::kNone;
  // kUndecided: the releases that fit equally, oldest first.
  std::vector<Release> readings;
  // Which file was read (open_code 0): a conversion opens that one or none.
  DosFileIdentity identity;
};

// `directory`: the game directory as the look read it, where the name is
// found (dos_file.h).
RecordFileFinding ExamineRecordFile(std::string_view name, RecordKind kind, Release own,
                                    const DosDirectorySnapshot* directory = nullptr);

// A file the bytes cannot decide, whose readings include `stated`, is taken
// for that release (Evidence::kStated); any other finding stays as it is.
void ApplyStatedRelease(RecordFileFinding& finding, RecordKind kind, Release stated);
