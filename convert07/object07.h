// The 0.07 and 0.08 object records, the conversion, and the program's random
// generator.
#pragma once

#include <cstdint>

inline constexpr uint16_t kObjectRec07Size = 890;
inline constexpr uint16_t kObjectRec08Size = 892;

// 0 to n - 1 from the program's linear congruential sequence (seed 0 at start).
uint16_t Random(uint16_t n);
// Puts the generator back to its state at program start (for tests).
void ResetRandom();

// Builds one complete ObjectRec08 (new_record, arriving zeroed) from one
// ObjectRec07; draws once or twice from Random.
void ConvertObject07(const uint8_t* old_record, uint8_t* new_record);
