// ConvertPlayer07 against a model of the 0.07 -> 0.08 player conversion that
// is written here from the file formats, not from the production tables: the
// runs of bytes that keep their order (with their shifts), the string fields
// of both records, the boolean at 144 and the starting values. The string
// rule on each string field: string_rule_test.cpp.

#include "player07.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mapping_strings.h"
#include "player08.h"
#include "record_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kOldSize = 1216;
constexpr size_t kNewSize = 1276;

// Runs of 0.07 bytes that arrive in order: 0.07 bytes first..last go to
// first + shift onwards.
struct Run {
  int first;
  int last;
  int shift;
};
constexpr Run kRuns[] = {
    {0, 107, 0},      {110, 113, -1},    {114, 125, -1},     {126, 135, +8},
    {138, 201, +7},   {202, 231, +9},    {236, 584, +9},     {585, 588, +151},
    {591, 885, +149}, {888, 1047, +149}, {1048, 1189, -454}, {1200, 1215, +7},
};

// Starting values: offset in the 0.08 record, size, value (an array of 20
// bytes gets the value in each element).
struct Constant {
  int offset;
  int size;
  uint32_t value;
};
constexpr Constant kConstants[] = {
    {108, 1, 1},   {209, 2, 0},  {1035, 2, 0},  {1223, 4, 0},  {1227, 4, 0}, {1231, 1, 0},
    {1232, 2, 60}, {1234, 1, 1}, {1235, 1, 32}, {1236, 2, 0},  {1238, 2, 0}, {1240, 2, 0},
    {1242, 2, 0},  {1244, 1, 0}, {1245, 1, 0},  {1246, 20, 0}, {1266, 1, 0}, {1267, 4, 0},
    {1271, 1, 3},  {1272, 1, 3}, {1273, 2, 0},  {1275, 1, 1},
};

// The 0.07 bytes the conversion must not read.
struct Range {
  int first;
  int last;
};
constexpr Range kNotRead[] = {{108, 109}, {232, 235}, {589, 590}, {886, 887}, {1190, 1199}};

Bytes Expected(const Bytes& old_record) {
  Bytes expected(kNewSize, 0);
  for (const Run& run : kRuns) {
    for (int i = run.first; i <= run.last; ++i) expected[i + run.shift] = old_record[i];
  }
  for (const StringMove& s : kPlayer07Strings) {
    int length = std::min<int>(old_record[s.from], s.new_max);
    for (int i = 0; i <= s.new_max; ++i) {
      expected[s.to + i] = i == 0 ? length : i <= length ? old_record[s.from + i] : 0;
    }
  }
  expected[144] = old_record[136] == 1 && old_record[137] == 0 ? 1 : 0;
  for (const Constant& c : kConstants) {
    for (int i = 0; i < c.size; ++i) {
      expected[c.offset + i] = c.size == 20 ? c.value : (c.value >> (8 * i)) & 0xFF;
    }
  }
  return expected;
}

Bytes Convert(const Bytes& old_record) {
  EXPECT_EQ(old_record.size(), kOldSize);
  Bytes converted(kNewSize, 0);
  ProgramRandom draws;  // the player mappings draw nothing
  ConvertPlayer07(old_record.data(), converted.data(), draws);
  return converted;
}

// A distinct mark in every byte, with every string full.
Bytes MarkedOld(int salt) {
  return MarkedRecord(kOldSize, salt, kPlayer07Strings);
}

void SetBytes(Bytes& record, int offset, std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) record[offset++] = byte;
}

TEST(ConvertPlayer07, MarkedFieldsLandWhereTheRunsSay) {
  for (int salt : {0, 1, 77, 200}) {
    Bytes old_record = MarkedOld(salt);
    SetBytes(old_record, 136, {static_cast<uint8_t>(salt % 2), 0});
    EXPECT_EQ(Convert(old_record), Expected(old_record)) << "salt " << salt;
  }
}

TEST(ConvertPlayer07, SpotChecksOfMovedFields) {
  Bytes old_record = MarkedOld(5);
  Bytes converted = Convert(old_record);
  struct Spot {
    int from;
    int to;
  };
  // A 4-byte integer one to the left, the strings that move up, fields after
  // the strings that make room, and the last field.
  for (const Spot& spot : {Spot{110, 109}, Spot{113, 112}, Spot{1049, 595}, Spot{1189, 735},
                           Spot{1119, 665}, Spot{585, 736}, Spot{591, 740}, Spot{888, 1037},
                           Spot{939, 1088}, Spot{1046, 1195}, Spot{1215, 1222}}) {
    EXPECT_EQ(converted[spot.to], old_record[spot.from]) << spot.from << " -> " << spot.to;
  }
}

TEST(ConvertPlayer07, RandomRecordsMatchTheModel) {
  std::mt19937 random(7);
  for (int n = 0; n < 300; ++n) {
    Bytes old_record = RandomBytes(kOldSize, random);
    if (n % 3 == 0) SetBytes(old_record, 136, {1, 0});
    ASSERT_EQ(Convert(old_record), Expected(old_record)) << "record " << n;
  }
}

TEST(ConvertPlayer07, BooleanAt144ComparesTheWholeTwoByteValue) {
  struct Case {
    uint8_t low;
    uint8_t high;
    uint8_t expected;
  };
  for (const Case& c : {Case{1, 0, 1}, Case{0, 0, 0}, Case{2, 0, 0}, Case{1, 1, 0},
                        Case{0xFF, 0xFF, 0}, Case{0, 1, 0}}) {
    Bytes old_record = MarkedOld(3);
    SetBytes(old_record, 136, {c.low, c.high});
    Bytes converted = Convert(old_record);
    EXPECT_EQ(converted[144], c.expected) << "value " << (c.low | c.high << 8);
    EXPECT_EQ(converted[143], old_record[135]);  // the neighbours are copies
    EXPECT_EQ(converted[145], old_record[138]);
  }
}

TEST(ConvertPlayer07, StartingValuesAndOpaqueFields) {
  for (uint8_t fill : {0x00, 0x5A, 0xFF}) {
    Bytes old_record(kOldSize, fill);
    Bytes converted = Convert(old_record);
    EXPECT_EQ(converted[108], 1);
    EXPECT_EQ(converted[1232], 60);
    EXPECT_EQ(converted[1233], 0);
    EXPECT_EQ(converted[1234], 1);
    EXPECT_EQ(converted[1235], 32);
    EXPECT_EQ(converted[1271], 3);
    EXPECT_EQ(converted[1272], 3);
    EXPECT_EQ(converted[1275], 1);
    for (int offset : {209, 210, 1035, 1036, 1231, 1273, 1274}) EXPECT_EQ(converted[offset], 0);
    for (int i = 1223; i <= 1231; ++i) EXPECT_EQ(converted[i], 0) << i;
    for (int i = 1236; i <= 1270; ++i) EXPECT_EQ(converted[i], 0) << i;
    for (int i = 241; i <= 244; ++i) EXPECT_EQ(converted[i], 0) << "opaque " << i;
    for (int i = 1197; i <= 1206; ++i) EXPECT_EQ(converted[i], 0) << "opaque " << i;
  }
}

TEST(ConvertPlayer07, BytesNotReadDoNotMatter) {
  Bytes old_record = MarkedOld(21);
  Bytes reference = Convert(old_record);
  for (uint8_t fill : {0x00, 0x01, 0xFF}) {
    for (const Range& range : kNotRead) {
      for (int i = range.first; i <= range.last; ++i) old_record[i] = fill;
    }
    EXPECT_EQ(Convert(old_record), reference) << "fill " << int{fill};
  }
  // The 2-byte integer at 738 comes from 587 to 588 alone.
  EXPECT_EQ(reference[738], old_record[587]);
  EXPECT_EQ(reference[739], old_record[588]);
}

TEST(ConvertPlayer07, WritesNothingOutsideTheNewRecord) {
  Bytes old_record = MarkedOld(1);
  Bytes buffer(kNewSize + 16, 0xEE);
  ProgramRandom draws;  // the player mappings draw nothing
  ConvertPlayer07(old_record.data(), buffer.data(), draws);
  for (size_t i = kNewSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
}

}  // namespace
