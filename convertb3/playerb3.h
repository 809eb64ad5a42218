// The 0.08 beta 3 player record and its conversion to the public 0.08 record.
#pragma once

#include <cstdint>

inline constexpr uint16_t kPlayerRecB3Size = 1275;

// Builds one complete PlayerRec08 (new_record, arriving zeroed) from one
// PlayerRecB3.
void ConvertPlayerB3(const uint8_t* old_record, uint8_t* new_record);
