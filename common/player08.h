// The public 0.08 player record of USERS.DAT and NPCS.DAT.
#pragma once

#include <cstdint>

inline constexpr uint16_t kPlayerRec08Size = 1276;
