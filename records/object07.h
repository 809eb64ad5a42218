// The 0.07 object record of OBJECTS.DAT, its conversion to 0.08, and the
// program's random generator.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>

#include "object08.h"
#include "record_layout.h"

inline constexpr uint16_t kObjectRec07Size = 890;

// The 0.07 record is the 0.08 one without its last two flags.
inline constexpr std::span<const Field> kObjectRec07Fields{kObjectRec08Fields, 33};

static_assert(IsPackedLayout(kObjectRec07Fields, kObjectRec07Size));
static_assert(CountFieldsOfKind(kObjectRec07Fields, FieldKind::kString) == 12);

// 0 to n - 1, the next draw from the program's linear congruential
// sequence.
uint16_t Random(ProgramRandom& random, uint16_t n);

// Builds one complete ObjectRec08 (new_record, arriving zeroed) from one
// ObjectRec07; draws once or twice from Random.
void ConvertObject07(const uint8_t* old_record, uint8_t* new_record, ProgramRandom& random);
