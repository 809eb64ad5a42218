// Old records for the tests of the record mappings. Header-only: the mapping
// tests are also built for Windows, without the rest of the test support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// A distinct mark in every byte (no two bytes a short distance apart, or 256
// apart, hold the same value): a field copied from or to a wrong place
// shows. Each salt gives other marks. The string lengths in it are marks
// too; a test sets them to what it needs.
inline std::vector<uint8_t> MarkedBytes(size_t size, int salt) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = (37 * i + 101 * (i >> 8) + salt) & 0xFF;
  return bytes;
}

// Bytes drawn from `random`: any value in any field, string lengths too.
inline std::vector<uint8_t> RandomBytes(size_t size, std::mt19937& random) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = random() & 0xFF;
  return bytes;
}
