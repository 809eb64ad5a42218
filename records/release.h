// Which release's layout a record file holds, told from the file itself.
//
// The record files carry no version mark. What they do show: their size
// against each layout's record size, and whether their records are well
// formed under a layout: every string's length byte within its field's
// maximum and every boolean 0 or 1, as the game always writes them. A record
// read in the wrong layout is a slice across two records, and its length
// bytes and booleans then fall on text and numbers.
//
// A file counts as another release than the program's own old one only on
// strong evidence: its size is a whole number of that release's records,
// every sampled record that is not all zero is well formed under that
// layout, and the program's own layout fares clearly worse (its records
// would leave a remainder, or at least half of its sampled records are
// malformed). Everything else (an empty file, all-zero records, random
// bytes, a remainder under every layout, two other releases that both fit)
// counts as the program's own old release.
//
// Pure functions over bytes; the reading is the caller's (record_check.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "record_layout.h"

enum class Release : uint8_t {
  k07,     // 0.07
  kBeta3,  // 0.08 beta 3
  k08,     // public 0.08
};

// The two kinds of record file: USERS.DAT and NPCS.DAT hold player records,
// OBJECTS.DAT object records.
enum class RecordKind : uint8_t {
  kPlayers,
  kObjects,
};

struct RecordLayout {
  Release release;
  uint16_t record_size;
  std::span<const Field> fields;
};

// The layouts a kind of record file has had, oldest first.
std::span<const RecordLayout> LayoutsOf(RecordKind kind);
const RecordLayout& LayoutOf(RecordKind kind, Release release);

// "0.07", "0.08 beta 3", "0.08".
std::string_view ReleaseName(Release release);

// At most this many records of each layout are looked at, however large the
// file: the first, the last, and the others spread evenly between them.
inline constexpr size_t kMaxSampledRecords = 16;

struct SamplePlan {
  int64_t index[kMaxSampledRecords] = {};
  size_t count = 0;
};

// The records sampled from a file of record_count records, in increasing
// order: all of them up to kMaxSampledRecords, else the first, the last and
// evenly spread ones between.
SamplePlan PlanSamples(int64_t record_count);

bool RecordWellFormed(std::span<const Field> fields, const uint8_t* record);

// What a file shows for one layout.
struct LayoutEvidence {
  Release release;
  int64_t records;     // whole records in the file
  int64_t remainder;   // bytes after the last whole record
  size_t sampled;      // records looked at
  size_t informative;  // of those, the ones not all zero
  size_t malformed;    // of those, the ones not well formed
};

// Weighs the sampled records (PlanSamples(file_size / record_size) of them,
// one after another in `samples`) under the layout.
LayoutEvidence WeighLayout(const RecordLayout& layout, int64_t file_size,
                           std::span<const uint8_t> samples);

// The release the evidence shows, by the rule above; `own` is the release
// the program converts from.
Release DecideRelease(Release own, std::span<const LayoutEvidence> evidence);
