// Which release's layout a record file holds, told from the file itself.
//
// The record files carry no version mark. What they do show: their size
// against each layout's record size, and whether their records are well
// formed under a layout: every string's length byte within its field's
// maximum and every boolean 0 or 1, as the game always writes them. A record
// read in the wrong layout is a slice across two records, and its length
// bytes and booleans then fall on text and numbers.
//
// The bytes are judged by proportions, so that one odd byte in one record
// (the game copies a boolean's byte as it finds it) does not turn a whole
// file. What tells is the checked fields (length bytes and booleans) whose
// byte is not zero: a zero is right under every layout, and all-zero records
// (a game's empty slots) show nothing either way. Read in its own layout a
// file has next to no wrong ones; read in another, most of the bytes such a
// field falls on are wrong. Only whole records are weighed; the bytes after
// the last whole record (a record the game was cut off appending) are no
// record of any layout. A layout
//   fits           when the file is a whole number (not zero) of its records;
//   is well formed when it fits, at most one in ten of its telling fields
//                  is wrong, and there is at most one wrong field in four
//                  records (an odd byte is rare; a record read across two
//                  has wrong fields in most records, and one record with a
//                  wrong field is no proof);
//   is well formed before a remainder
//                  when it holds whole records and bytes over, and those
//                  records pass the same proportions;
//   is clearly not the file's when it does not fit or at least one in four
//                  of its telling fields is wrong.
//
// The decision, in three rounds, the first that decides winning:
//   1. the layouts that are well formed: exactly one gives its release;
//      strong evidence when every other layout is clearly not the file's,
//      weak otherwise. Another release than the own one while the own layout
//      is neither well formed nor clearly not: undecided. Two well formed:
//      undecided, the bytes cannot tell.
//   2. the layouts well formed before a remainder, by the same rule, where
//      a layout is clearly not the file's when it holds no whole record or
//      at least one in four of its telling fields is wrong (a remainder
//      proves nothing here: every layout has one). A 0.08 file whose last
//      record was cut off is 0.08 with bytes over, never the own release; an
//      own file with bytes over is the own release, and its conversion drops
//      them.
//   3. nothing decided: the program's own old release, on no evidence
//      (random bytes, one record with a wrong field, an empty file). Where no
//      layout has a telling field at all (all-zero records), the size alone
//      speaks: a size that is a whole number of another layout's records and
//      not of the own layout's is undecided between the own release and
//      those layouts.
//
// Pure functions over bytes; the reading is the caller's (record_check.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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

// The release an operator names on the command line: "0.07", "0.08b3" (or
// "0.08 beta 3"), "0.08". False when the text names none.
bool ParseReleaseName(std::string_view text, Release& release);

// How firmly a file's bytes show its release.
enum class Evidence : uint8_t {
  kNone,       // nothing to go by: the own old release
  kWeak,       // one layout is well formed, another is not ruled out
  kStrong,     // one layout is well formed and every other clearly not
  kUndecided,  // the bytes cannot tell between two layouts
  kStated,     // undecided by the bytes; the operator named the release
};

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

// The checked fields of a record whose byte is not zero (`telling`), and of
// those the ones out of range (`wrong`), added to the counts.
void CountTellingFields(std::span<const Field> fields, const uint8_t* record, int64_t& telling,
                        int64_t& wrong);

// What a file shows for one layout.
struct LayoutEvidence {
  Release release;
  int64_t records;      // whole records in the file
  int64_t remainder;    // bytes after the last whole record
  int64_t sampled;      // records looked at
  int64_t informative;  // of those, the ones not all zero
  int64_t telling;      // their checked fields whose byte is not zero
  int64_t wrong;        // of those, the ones out of range
};

// The evidence of a file of file_size bytes under the layout, with no record
// looked at yet.
LayoutEvidence NoRecordsWeighed(const RecordLayout& layout, int64_t file_size);

// Adds records (whole ones, one after another) to the evidence.
void WeighRecords(const RecordLayout& layout, std::span<const uint8_t> records,
                  LayoutEvidence& evidence);

// Weighs the sampled records (PlanSamples(file_size / record_size) of them,
// one after another in `samples`) under the layout.
LayoutEvidence WeighLayout(const RecordLayout& layout, int64_t file_size,
                           std::span<const uint8_t> samples);

bool LayoutFits(const LayoutEvidence& evidence);
bool LayoutWellFormed(const LayoutEvidence& evidence);
bool LayoutClearlyNot(const LayoutEvidence& evidence);
bool LayoutWellFormedBeforeRemainder(const LayoutEvidence& evidence);
// Clearly not the file's by its whole records alone: none, or at least one
// in four of their telling fields wrong.
bool LayoutClearlyNotByRecords(const LayoutEvidence& evidence);

struct ReleaseVerdict {
  Release release;
  Evidence evidence;
  std::vector<Release> readings;  // kUndecided: the releases it could be, oldest first
};

// The release the evidence shows, by the rule above; `own` is the release
// the program converts from. Undecided verdicts give `own` as the release.
ReleaseVerdict DecideRelease(Release own, std::span<const LayoutEvidence> evidence);
