// The 0.07 player record and its conversion to the public 0.08 record.
#pragma once

#include <cstdint>

inline constexpr uint16_t kPlayerRec07Size = 1216;

// Builds one complete PlayerRec08 (new_record, arriving zeroed) from one
// PlayerRec07.
void ConvertPlayer07(const uint8_t* old_record, uint8_t* new_record);
