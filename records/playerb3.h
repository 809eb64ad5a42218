// The 0.08 beta 3 player record and its conversion to the public 0.08 record.
#pragma once

#include <cstdint>
#include <span>

#include "player08.h"
#include "record_layout.h"

inline constexpr uint16_t kPlayerRecB3Size = 1275;

// The beta-3 record is the public record without its last field (the
// boolean at 1275): every field has the same offset, size and kind.
inline constexpr std::span<const Field> kPlayerRecB3Fields{kPlayerRec08Fields, 137};

static_assert(kPlayerRecB3Fields.size() == 137);
static_assert(IsPackedLayout(kPlayerRecB3Fields, kPlayerRecB3Size));
static_assert(CountFieldsOfKind(kPlayerRecB3Fields, FieldKind::kString) == 16);
static_assert(CountFieldsOfKind(kPlayerRecB3Fields, FieldKind::kOpaque) == 2);

// Builds one complete PlayerRec08 (new_record, arriving zeroed) from one
// PlayerRecB3.
void ConvertPlayerB3(const uint8_t* old_record, uint8_t* new_record, ProgramRandom&);
