// The 0.07 player record and its conversion to the public 0.08 record.
#pragma once

#include <cstdint>
#include <iterator>

#include "record_layout.h"

// The byte length of one 0.07 record. It is also where the last field ends: that field starts at
// 1212 and is 4 bytes long. The packing check below ties the field table to this value, so
// changing either one without the other is a compile error.
inline constexpr uint16_t kPlayerRec07Size = 1216;

// Every field of the 0.07 record of USERS.DAT and NPCS.DAT, in offset order.
// The opaque fields are never read by the conversion.
inline constexpr Field kPlayerRec07Fields[] = {
    {0, 31, FieldKind::kString},  // string[30]
    {31, 31, FieldKind::kString},
    {62, 1, FieldKind::kByte},
    {63, 1, FieldKind::kByte},
    {64, 2, FieldKind::kInt16},
    {66, 4, FieldKind::kInt32},
    {70, 4, FieldKind::kInt32},
    {74, 4, FieldKind::kInt32},
    {78, 4, FieldKind::kInt32},
    {82, 4, FieldKind::kInt32},
    {86, 4, FieldKind::kInt32},
    {90, 4, FieldKind::kInt32},
    {94, 2, FieldKind::kInt16},
    {96, 4, FieldKind::kInt32},
    {100, 4, FieldKind::kInt32},
    {104, 4, FieldKind::kInt32},
    {108, 2, FieldKind::kOpaque},
    {110, 4, FieldKind::kInt32},
    {114, 12, FieldKind::kString},  // a length byte and up to 11 characters
    {126, 2, FieldKind::kInt16},
    {128, 2, FieldKind::kInt16},
    {130, 2, FieldKind::kInt16},
    {132, 2, FieldKind::kInt16},
    {134, 2, FieldKind::kInt16},
    {136, 2, FieldKind::kInt16},  // becomes the boolean at 144
    {138, 2, FieldKind::kInt16},
    {140, 41, FieldKind::kString},  // string[40]
    {181, 21, FieldKind::kString},  // string[20]
    {202, 2, FieldKind::kInt16},
    {204, 1, FieldKind::kByte},
    {205, 2, FieldKind::kInt16},
    {207, 2, FieldKind::kInt16},
    {209, 2, FieldKind::kInt16},
    {211, 1, FieldKind::kByte},
    {212, 2, FieldKind::kInt16},
    {214, 2, FieldKind::kInt16},
    {216, 2, FieldKind::kInt16},
    {218, 2, FieldKind::kInt16},
    {220, 2, FieldKind::kInt16},
    {222, 2, FieldKind::kInt16},
    {224, 4, FieldKind::kInt32},
    {228, 4, FieldKind::kInt32},
    {232, 4, FieldKind::kOpaque},
    {236, 4, FieldKind::kInt32},
    {240, 4, FieldKind::kInt32},
    {244, 4, FieldKind::kInt32},
    {248, 4, FieldKind::kInt32},
    {252, 4, FieldKind::kInt32},
    {256, 4, FieldKind::kInt32},
    {260, 4, FieldKind::kInt32},
    {264, 1, FieldKind::kByte},
    {265, 1, FieldKind::kByte},
    {266, 1, FieldKind::kByte},
    {267, 1, FieldKind::kByte},
    {268, 1, FieldKind::kByte},
    {269, 2, FieldKind::kInt16},
    {271, 2, FieldKind::kInt16},
    {273, 2, FieldKind::kInt16},
    {275, 2, FieldKind::kInt16},
    {277, 2, FieldKind::kInt16},
    {279, 2, FieldKind::kInt16},
    {281, 2, FieldKind::kInt16},
    {283, 2, FieldKind::kInt16},
    {285, 2, FieldKind::kInt16},
    {287, 2, FieldKind::kInt16},
    {289, 2, FieldKind::kInt16},
    {291, 2, FieldKind::kInt16},
    {293, 2, FieldKind::kInt16},
    {295, 2, FieldKind::kInt16},
    {297, 2, FieldKind::kInt16},
    {299, 2, FieldKind::kInt16},
    {301, 71, FieldKind::kString},  // string[70]
    {372, 71, FieldKind::kString},
    {443, 71, FieldKind::kString},
    {514, 71, FieldKind::kString},
    {585, 1, FieldKind::kByte},
    {586, 1, FieldKind::kByte},
    {587, 2, FieldKind::kInt16},
    {589, 2, FieldKind::kOpaque},
    {591, 2, FieldKind::kInt16},
    {593, 1, FieldKind::kByte},
    {594, 2, FieldKind::kInt16},
    {596, 2, FieldKind::kInt16},
    {598, 2, FieldKind::kInt16},
    {600, 2, FieldKind::kInt16},
    {602, 71, FieldKind::kString},
    {673, 71, FieldKind::kString},
    {744, 71, FieldKind::kString},
    {815, 71, FieldKind::kString},
    {886, 2, FieldKind::kOpaque},
    {888, 24, FieldKind::kByteArray},   // array[1..12, 1..2] of byte
    {912, 28, FieldKind::kInt16Array},  // array[1..14] of 2-byte integer
    {940, 2, FieldKind::kInt16},
    {942, 2, FieldKind::kInt16},
    {944, 2, FieldKind::kInt16},
    {946, 2, FieldKind::kInt16},
    {948, 2, FieldKind::kInt16},
    {950, 2, FieldKind::kInt16},
    {952, 2, FieldKind::kInt16},
    {954, 2, FieldKind::kInt16},
    {956, 2, FieldKind::kInt16},
    {958, 2, FieldKind::kInt16},
    {960, 2, FieldKind::kInt16},
    {962, 2, FieldKind::kInt16},
    {964, 2, FieldKind::kInt16},
    {966, 2, FieldKind::kInt16},
    {968, 2, FieldKind::kInt16},
    {970, 2, FieldKind::kInt16},
    {972, 2, FieldKind::kInt16},
    {974, 1, FieldKind::kByte},
    {975, 71, FieldKind::kString},
    {1046, 2, FieldKind::kInt16},
    {1048, 71, FieldKind::kString},
    {1119, 71, FieldKind::kString},
    {1190, 10, FieldKind::kOpaque},
    {1200, 4, FieldKind::kInt32},
    {1204, 4, FieldKind::kInt32},
    {1208, 4, FieldKind::kInt32},
    {1212, 4, FieldKind::kInt32},
};

// Packing alone misses rows that are merged or split in place. For example, replacing {126, 2,
// kInt16} and {128, 2, kInt16} with {126, 4, kInt32} still packs. The count would drop to 118, so
// an edit to the table must also update this number.
static_assert(std::size(kPlayerRec07Fields) == 119);
// Checked at compile time: the first field starts at 0 and each next one starts where the previous
// ended. Each size must suit its kind, for example 2 for kInt16 and 2 to 256 for a string. The
// sizes must add up to 1216. A row written {64, 1} where {63, 1} belongs fails here.
static_assert(IsPackedLayout(kPlayerRec07Fields, kPlayerRec07Size));
// The opaque fields are at 108, 232, 589, 886 and 1190, 20 bytes in all. ResolveCopy rejects any
// copy row that names one of them, and this count keeps the opaque set from growing or shrinking
// unnoticed.
static_assert(CountFieldsOfKind(kPlayerRec07Fields, FieldKind::kOpaque) == 5);

// Builds one complete PlayerRec08 (new_record, arriving zeroed) from one
// PlayerRec07.
void ConvertPlayer07(const uint8_t* old_record, uint8_t* new_record, ProgramRandom&);
