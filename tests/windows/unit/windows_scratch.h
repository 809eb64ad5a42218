// What the tests that run on Windows ask of the entries in a scratch
// directory (scratch_dir.h) beside their bytes: folders and the read-only
// and hidden attributes; names relative to the current directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scratch_dir.h"

using Bytes = std::vector<uint8_t>;

// Sets or clears the read-only attribute.
void SetReadOnly(const std::string& name, bool read_only);
void SetHidden(const std::string& name);
// The entry's attributes (FILE_ATTRIBUTE_*), or 0xffffffff when it is missing.
uint32_t AttributesOf(const std::string& name);
