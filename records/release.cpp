/*
 * Decides which release's layout a record file holds from a few sampled records. A caller picks
 * record indices with PlanSamples, gathers those records and calls WeighLayout once per layout of
 * the kind. Each result holds the file's whole records, its bytes over, and its nonzero length
 * bytes and booleans, split into those in range and those out of range. DecideRelease tries the
 * strict predicates, then the remainder-tolerant ones, and falls back to the file size. Only
 * constant tables and arguments are used.
 */
#include "release.h"

#include <algorithm>

#include "object07.h"
#include "object08.h"
#include "player07.h"
#include "player08.h"
#include "playerb3.h"

namespace {

constexpr RecordLayout kPlayerLayouts[] = {
    {Release::k07, kPlayerRec07Size, kPlayerRec07Fields},
    {Release::kBeta3, kPlayerRecB3Size, kPlayerRecB3Fields},
    {Release::k08, kPlayerRec08Size, kPlayerRec08Fields},
};

constexpr RecordLayout kObjectLayouts[] = {
    {Release::k07, kObjectRec07Size, kObjectRec07Fields},
    {Release::k08, kObjectRec08Size, kObjectRec08Fields},
};

bool AllZero(const uint8_t* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

}  // namespace

std::span<const RecordLayout> LayoutsOf(RecordKind kind) {
  if (kind == RecordKind::kObjects) return kObjectLayouts;
  return kPlayerLayouts;
}

const RecordLayout& LayoutOf(RecordKind kind, Release release) {
  for (const RecordLayout& layout : LayoutsOf(kind)) {
    if (layout.release == release) return layout;
  }
  // A release the kind never had, such as kBeta3 for object files, gets the kind's first layout,
  // 0.07.
  return LayoutsOf(kind).front();
}

std::string_view ReleaseName(Release release) {
  switch (release) {
    case Release::k07:
      return "0.07";
    case Release::kBeta3:
      return "0.08 beta 3";
    case Release::k08:
      return "0.08";
  }
  return "";
}

bool ParseReleaseName(std::string_view text, Release& release) {
  struct Spelling {
    std::string_view text;
    Release release;
  };
  constexpr Spelling kSpellings[] = {
      {"0.07", Release::k07},
      {"0.08b3", Release::kBeta3},
      {"0.08 beta 3", Release::kBeta3},
      {"0.08", Release::k08},
  };
  for (const Spelling& spelling : kSpellings) {
    if (text == spelling.text) {
      release = spelling.release;
      return true;
    }
  }
  return false;
}

SamplePlan PlanSamples(int64_t record_count) {
  SamplePlan plan;
  if (record_count <= 0) return plan;
  const int64_t wanted = std::min<int64_t>(record_count, kMaxSampledRecords);
  for (int64_t i = 0; i < wanted; ++i) {
    // Spreads indices by i * (n - 1) / (wanted - 1), so the first is 0 and the last is n - 1. For
    // 100 records wanted is 16: indices 0, 6, 13, ..., 99. With at most 16 records each index maps
    // to itself, and the wanted == 1 case avoids a division by zero.
    plan.index[plan.count++] = wanted == 1 ? 0 : i * (record_count - 1) / (wanted - 1);
  }
  return plan;
}

void CountTellingFields(std::span<const Field> fields, const uint8_t* record, int64_t& telling,
                        int64_t& wrong) {
  for (const Field& field : fields) {
    if (field.kind != FieldKind::kString && field.kind != FieldKind::kBoolean) continue;
    const uint8_t value = record[field.offset];
    if (value == 0) continue;
    ++telling;
    // Only the first byte is read: a string's length byte or the boolean itself. A string field of
    // size 31 holds up to 30 characters, so a length byte of 30 is telling but right, and 31 or
    // more is wrong.
    if (field.kind == FieldKind::kString && value > field.size - 1) ++wrong;
    if (field.kind == FieldKind::kBoolean && value > 1) ++wrong;
  }
}

LayoutEvidence NoRecordsWeighed(const RecordLayout& layout, int64_t file_size) {
  // For a 1216-byte layout a file of 3658 bytes gives 3 records and 10 bytes over, with every
  // sample count at zero.
  return {
      layout.release, file_size / layout.record_size, file_size % layout.record_size, 0, 0, 0, 0};
}

void WeighRecords(const RecordLayout& layout, std::span<const uint8_t> records,
                  LayoutEvidence& evidence) {
  for (size_t at = 0; at + layout.record_size <= records.size(); at += layout.record_size) {
    const uint8_t* record = records.data() + at;
    ++evidence.sampled;
    // Counted as sampled but not informative, so empty slots cannot loosen the
    // one-wrong-field-in-four-records limit.
    if (AllZero(record, layout.record_size)) continue;
    ++evidence.informative;
    CountTellingFields(layout.fields, record, evidence.telling, evidence.wrong);
  }
}

LayoutEvidence WeighLayout(const RecordLayout& layout, int64_t file_size,
                           std::span<const uint8_t> samples) {
  LayoutEvidence evidence = NoRecordsWeighed(layout, file_size);
  WeighRecords(layout, samples, evidence);
  return evidence;
}

bool LayoutFits(const LayoutEvidence& evidence) {
  return evidence.records > 0 && evidence.remainder == 0;
}

// With 40 telling fields in 10 informative records, 2 wrong pass both tests (20 <= 40, 8 <= 10),
// while 3 fail the second (12 > 10).
bool LayoutWellFormed(const LayoutEvidence& evidence) {
  return LayoutFits(evidence) && evidence.telling > 0 && evidence.wrong * 10 <= evidence.telling &&
         evidence.wrong * 4 <= evidence.informative;
}

// A layout can be neither: with 40 telling fields, 5 wrong fail 50 <= 40 yet miss 20 >= 40, and
// DecideAmong then keeps it as a possible reading.
bool LayoutClearlyNot(const LayoutEvidence& evidence) {
  return !LayoutFits(evidence) || (evidence.telling > 0 && evidence.wrong * 4 >= evidence.telling);
}

bool LayoutWellFormedBeforeRemainder(const LayoutEvidence& evidence) {
  return evidence.records > 0 && evidence.remainder != 0 && evidence.telling > 0 &&
         evidence.wrong * 10 <= evidence.telling && evidence.wrong * 4 <= evidence.informative;
}

bool LayoutClearlyNotByRecords(const LayoutEvidence& evidence) {
  return evidence.records == 0 || (evidence.telling > 0 && evidence.wrong * 4 >= evidence.telling);
}

namespace {

// The decision among the layouts `candidate` picks, with `ruled_out` telling
// the layouts that are clearly not the file's. Undecided when more than one
// is a candidate, or when the only one is another release than `own` and the
// own layout is not ruled out. False when there is no candidate.
bool DecideAmong(Release own, std::span<const LayoutEvidence> evidence,
                 bool (*candidate)(const LayoutEvidence&), bool (*ruled_out)(const LayoutEvidence&),
                 ReleaseVerdict& verdict) {
  std::vector<const LayoutEvidence*> candidates;
  const LayoutEvidence* own_evidence = nullptr;
  for (const LayoutEvidence& layout : evidence) {
    if (candidate(layout)) candidates.push_back(&layout);
    if (layout.release == own) own_evidence = &layout;
  }
  if (candidates.empty()) return false;
  const LayoutEvidence& best = *candidates.front();
  // best is the first candidate in evidence order. When it is another release, the own layout must
  // be ruled out before the bytes override the program's default.
  const bool own_undecided =
      best.release != own && own_evidence != nullptr && !ruled_out(*own_evidence);
  if (candidates.size() > 1 || own_undecided) {
    verdict.evidence = Evidence::kUndecided;
    for (const LayoutEvidence& layout : evidence) {
      if (candidate(layout) || (&layout == own_evidence && !ruled_out(layout))) {
        verdict.readings.push_back(layout.release);
      }
    }
    return true;
  }
  verdict.release = best.release;
  const bool others_ruled_out = std::all_of(evidence.begin(), evidence.end(),
                                            [&best, ruled_out](const LayoutEvidence& layout) {
                                              return &layout == &best || ruled_out(layout);
                                            });
  verdict.evidence = others_ruled_out ? Evidence::kStrong : Evidence::kWeak;
  return true;
}

// No telling field under any layout: all-zero records, or no whole record.
bool NothingTelling(std::span<const LayoutEvidence> evidence) {
  return std::all_of(evidence.begin(), evidence.end(),
                     [](const LayoutEvidence& layout) { return layout.telling == 0; });
}

}  // namespace

ReleaseVerdict DecideRelease(Release own, std::span<const LayoutEvidence> evidence) {
  ReleaseVerdict verdict{own, Evidence::kNone, {}};
  if (DecideAmong(own, evidence, LayoutWellFormed, LayoutClearlyNot, verdict)) return verdict;
  if (DecideAmong(own, evidence, LayoutWellFormedBeforeRemainder, LayoutClearlyNotByRecords,
                  verdict)) {
    return verdict;
  }
  // Some layout saw telling fields yet neither round decided, so the own release stands with kNone
  // and no readings.
  if (!NothingTelling(evidence)) return verdict;
  // Nothing either way: the size alone. A size that is a whole number of
  // another layout's records and not of the own layout's cannot be taken
  // for the own release.
  const auto own_layout =
      std::find_if(evidence.begin(), evidence.end(),
                   [own](const LayoutEvidence& layout) { return layout.release == own; });
  // The own layout is absent or divides the file exactly, so the own release stands.
  if (own_layout == evidence.end() || own_layout->remainder == 0) return verdict;
  for (const LayoutEvidence& layout : evidence) {
    if (&layout == &*own_layout || LayoutFits(layout)) verdict.readings.push_back(layout.release);
  }
  // If only the own layout was listed, no other layout fits and the readings are cleared. Example:
  // own 0.07 and a file of 2550 bytes: 0.07 leaves 118 bytes over while beta 3 fits, so both are
  // readings and the verdict is undecided.
  if (verdict.readings.size() > 1) {
    verdict.evidence = Evidence::kUndecided;
  } else {
    verdict.readings.clear();
  }
  return verdict;
}
