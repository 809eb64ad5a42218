// ConvertPlayerB3: the beta-3 player record into the public 0.08 record.
// Every beta-3 field but the two opaque ones is copied to the same offset
// (strings by the string rule); the opaque fields stay zero; the appended
// boolean at 1275 (menu auto-display) is set to 1.

#include "playerb3.h"

#include <array>
#include <cstddef>

#include "player08.h"
#include "record_layout.h"

namespace {

consteval CopyPlan PlanPlayerB3Copies() {
  CopyPlan plan;
  for (const Field& field : kPlayerRecB3Fields) {
    if (field.kind == FieldKind::kOpaque) continue;
    AddCopy(plan, ResolveCopy(kPlayerRecB3Fields, kPlayerRecB3Size, kPlayerRec08Fields,
                              field.offset, field.offset));
  }
  return plan;
}

constexpr CopyPlan kCopyPlan = PlanPlayerB3Copies();

// The one field the public release appends.
constexpr std::array<ConstantStep, 1> kMenuAutoDisplayOn = {
    ResolveConstant(kPlayerRec08Fields, {1275, 1})};

static_assert(kPlayerRec08Fields[137].offset == kPlayerRecB3Size);

}  // namespace

void ConvertPlayerB3(const uint8_t* old_record, uint8_t* new_record, ProgramRandom&) {
  RunCopyPlan(kCopyPlan, old_record, new_record);
  PutConstants(kMenuAutoDisplayOn, new_record);
}
