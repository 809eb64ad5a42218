// What a record file on disk holds: its spelling, its size and the release
// its records show (release.h), read through the file layer without changing
// anything. At most kMaxSampledRecords records of each layout of its kind
// are read, one positioned read each, whatever the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "release.h"

// How firmly a file's bytes show its release.
enum class Evidence : uint8_t {
  kNone,       // nothing to go by (no records, all zero, unreadable): the own old release
  kWeak,       // the release fits best, but another reading is not ruled out
  kStrong,     // a whole number of the release's records, well formed by proportions,
               // and every other layout clearly not
  kUndecided,  // two layouts fit the size and the records equally: the bytes cannot tell
};

struct RecordFileFinding {
  std::string spelling;    // the entry on disk; empty when there is none
  uint16_t open_code = 0;  // 0, or why the file could not be read (2: none)
  int64_t size = 0;
  Release release = Release::k07;
  int64_t records = 0;    // whole records in the recognised layout
  int64_t remainder = 0;  // bytes after them
  Evidence evidence = Evidence::kNone;
  // kUndecided: the releases that fit equally, oldest first.
  std::vector<Release> readings;
};

RecordFileFinding ExamineRecordFile(std::string_view name, RecordKind kind, Release own);
