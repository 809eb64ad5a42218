// The fixture records and files of the tests, all made here: marked bytes
// (each byte tells its place), random bytes, and record files as the game
// writes them in any release's layout. Header-only: the mapping tests are
// also built for Windows, without the rest of the test support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "release.h"

// A distinct mark in every byte (no two bytes a short distance apart, or 256
// apart, hold the same value): a field copied from or to a wrong place
// shows. Each salt gives other marks. The string lengths in it are marks
// too; a test sets them to what it needs.
inline std::vector<uint8_t> MarkedBytes(size_t size, int salt) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = (37 * i + 101 * (i >> 8) + salt) & 0xFF;
  return bytes;
}

// A string field of a record mapping: its length byte and maximum in the old
// record, and in the new one.
struct StringMove {
  int from;
  int old_max;
  int to;
  int new_max;
};

// An old record of marked bytes (MarkedBytes) with every string full.
inline std::vector<uint8_t> MarkedRecord(size_t size, int salt,
                                         std::span<const StringMove> strings) {
  std::vector<uint8_t> record = MarkedBytes(size, salt);
  for (const StringMove& s : strings) record[s.from] = static_cast<uint8_t>(s.old_max);
  return record;
}

// Bytes drawn from `random`: any value in any field, string lengths too.
inline std::vector<uint8_t> RandomBytes(size_t size, std::mt19937& random) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = random() & 0xFF;
  return bytes;
}

// Random bytes that are the same for the same seed: file contents of any
// size.
inline std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  return RandomBytes(size, random);
}

// How the bytes around the game's values are filled in a generated record
// file: after a string's last character and in the numbers.
enum class Filling {
  kRandom,      // whatever the game's buffers held
  kZeroPadded,  // zeros after the characters, small numbers (as make_game)
};

// One record as the game writes it in `layout`: strings within their
// lengths holding text, booleans 0 or 1, the other fields as `filling` says.
inline void FillGameRecord(const RecordLayout& layout, Filling filling, std::mt19937& random,
                           uint8_t* record) {
  for (const Field& field : layout.fields) {
    uint8_t* bytes = record + field.offset;
    for (uint16_t i = 0; i < field.size; ++i) {
      const bool small = filling == Filling::kZeroPadded && (i > 0 || random() % 4 != 0);
      bytes[i] =
          small ? static_cast<uint8_t>(i == 0 ? random() % 10 : 0) : static_cast<uint8_t>(random());
    }
    if (field.kind == FieldKind::kBoolean) bytes[0] = static_cast<uint8_t>(random() % 2);
    if (field.kind == FieldKind::kString) {
      const uint8_t length = static_cast<uint8_t>(random() % field.size);
      bytes[0] = length;
      for (uint8_t i = 1; i <= length; ++i) {
        bytes[i] = static_cast<uint8_t>(i % 6 == 0 ? ' ' : 'a' + random() % 26);
      }
    }
  }
}

// A record file of `count` game records in `layout` and `bytes_over` random
// bytes after them; the same for the same seed.
inline std::vector<uint8_t> GameRecordFile(const RecordLayout& layout, int64_t count,
                                           size_t bytes_over, Filling filling, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> file(count * layout.record_size + bytes_over);
  for (int64_t i = 0; i < count; ++i) {
    FillGameRecord(layout, filling, random, file.data() + i * layout.record_size);
  }
  for (size_t i = 0; i < bytes_over; ++i) {
    file[count * layout.record_size + i] = static_cast<uint8_t>(random());
  }
  return file;
}
