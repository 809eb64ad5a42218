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

// Whether the own layout fares clearly worse than a layout that fits.
bool ClearlyWeaker(const LayoutEvidence& own) {
  if (own.remainder != 0 || own.records == 0) return true;
  return own.informative > 0 && own.malformed * 2 >= own.informative;
}

// Whether the evidence alone makes a strong case for its layout.
bool StrongCase(const LayoutEvidence& other) {
  return other.records > 0 && other.remainder == 0 && other.informative > 0 && other.malformed == 0;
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

SamplePlan PlanSamples(int64_t record_count) {
  SamplePlan plan;
  if (record_count <= 0) return plan;
  const int64_t wanted = std::min<int64_t>(record_count, kMaxSampledRecords);
  for (int64_t i = 0; i < wanted; ++i) {
    plan.index[plan.count++] = wanted == 1 ? 0 : i * (record_count - 1) / (wanted - 1);
  }
  return plan;
}

bool RecordWellFormed(std::span<const Field> fields, const uint8_t* record) {
  for (const Field& field : fields) {
    const uint8_t value = record[field.offset];
    if (field.kind == FieldKind::kString && value > field.size - 1) return false;
    if (field.kind == FieldKind::kBoolean && value > 1) return false;
  }
  return true;
}

LayoutEvidence WeighLayout(const RecordLayout& layout, int64_t file_size,
                           std::span<const uint8_t> samples) {
  LayoutEvidence evidence{
      layout.release, file_size / layout.record_size, file_size % layout.record_size, 0, 0, 0};
  for (size_t at = 0; at + layout.record_size <= samples.size(); at += layout.record_size) {
    const uint8_t* record = samples.data() + at;
    ++evidence.sampled;
    if (AllZero(record, layout.record_size)) continue;
    ++evidence.informative;
    if (!RecordWellFormed(layout.fields, record)) ++evidence.malformed;
  }
  return evidence;
}

Release DecideRelease(Release own, std::span<const LayoutEvidence> evidence) {
  const LayoutEvidence* own_evidence = nullptr;
  const LayoutEvidence* strong_other = nullptr;
  size_t strong_others = 0;
  for (const LayoutEvidence& layout : evidence) {
    if (layout.release == own) {
      own_evidence = &layout;
    } else if (StrongCase(layout)) {
      strong_other = &layout;
      ++strong_others;
    }
  }
  if (own_evidence == nullptr || strong_others != 1) return own;
  return ClearlyWeaker(*own_evidence) ? strong_other->release : own;
}
