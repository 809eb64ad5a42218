// The 0.08 object record of OBJECTS.DAT: 892 bytes.
#pragma once

#include <cstdint>
#include <iterator>

#include "record_layout.h"

inline constexpr uint16_t kObjectRec08Size = 892;

// Every field of the 0.08 object record of OBJECTS.DAT, in offset order. The
// 0.07 record is the same up to offset 889; 0.08 appends two flags. The two
// arrays of five string[70] are listed element by element.
inline constexpr Field kObjectRec08Fields[] = {
    {0, 71, FieldKind::kString},  // string[70]
    {71, 1, FieldKind::kByte},     {72, 4, FieldKind::kInt32},
    {76, 2, FieldKind::kInt16},    {78, 2, FieldKind::kInt16},
    {80, 2, FieldKind::kInt16},    {82, 2, FieldKind::kInt16},
    {84, 2, FieldKind::kInt16},    {86, 2, FieldKind::kInt16},
    {88, 2, FieldKind::kInt16},    {90, 2, FieldKind::kInt16},
    {92, 2, FieldKind::kInt16},    {94, 71, FieldKind::kString},  // string[70]
    {165, 1, FieldKind::kByte},    {166, 1, FieldKind::kByte},
    {167, 1, FieldKind::kByte},    {168, 1, FieldKind::kByte},
    {169, 1, FieldKind::kByte},    {170, 2, FieldKind::kInt16},
    {172, 2, FieldKind::kInt16},   {174, 71, FieldKind::kString},  // first array, elements 1 to 5
    {245, 71, FieldKind::kString}, {316, 71, FieldKind::kString},
    {387, 71, FieldKind::kString}, {458, 71, FieldKind::kString},
    {529, 71, FieldKind::kString},  // second array, elements 1 to 5
    {600, 71, FieldKind::kString}, {671, 71, FieldKind::kString},
    {742, 71, FieldKind::kString}, {813, 71, FieldKind::kString},
    {884, 2, FieldKind::kInt16},   {886, 2, FieldKind::kInt16},
    {888, 2, FieldKind::kInt16},   {890, 1, FieldKind::kBoolean},  // new in 0.08: 0 or 1
    {891, 1, FieldKind::kBoolean},                                 // new in 0.08: 0 or 1
};

static_assert(std::size(kObjectRec08Fields) == 35);
static_assert(IsPackedLayout(kObjectRec08Fields, kObjectRec08Size));
