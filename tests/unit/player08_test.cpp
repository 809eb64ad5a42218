// The record-layout machinery and the public 0.08 player layout: the layout
// table against the record format written out here as groups of fields, the
// little-endian helpers, the string copy rule, and the layout checks on
// layouts that are wrong.

#include "player08.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "record_layout.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 0.08 player record as groups of fields of one kind and size, in offset
// order: a group stands for the fields at first, first + size, ... up to last.
struct Group {
  // A group stands for the fields at first, first + size, and so on while the offset is at most
  // last; size is both the step and each field's width. For example, {66, 90, 4, kI4} gives seven
  // 4-byte integers at 66, 70, ..., 90.
  int first;
  int last;
  int size;
  FieldKind kind;
};
constexpr FieldKind kStr = FieldKind::kString;
constexpr FieldKind kB = FieldKind::kByte;
constexpr FieldKind kBool = FieldKind::kBoolean;
constexpr FieldKind kI2 = FieldKind::kInt16;
constexpr FieldKind kI4 = FieldKind::kInt32;
// The rows must stay in offset order, because the test compares the expanded fields with
// kPlayerRec08Fields index by index. For example, {0, 31, 31, kStr} gives strings at 0 and 31,
// ending at byte 61, so the next row starts at 62.
constexpr Group kPlayerRec08Groups[] = {
    {0, 31, 31, kStr},
    {62, 63, 1, kB},
    {64, 64, 2, kI2},
    {66, 90, 4, kI4},
    {94, 94, 2, kI2},
    {96, 104, 4, kI4},
    {108, 108, 1, kB},
    {109, 109, 4, kI4},
    {113, 113, 21, kStr},
    {134, 142, 2, kI2},
    {144, 144, 1, kBool},
    {145, 145, 2, kI2},
    {147, 147, 41, kStr},
    {188, 188, 21, kStr},
    {209, 211, 2, kI2},
    {213, 213, 1, kB},
    {214, 218, 2, kI2},
    {220, 220, 1, kB},
    {221, 231, 2, kI2},
    {233, 237, 4, kI4},
    {241, 241, 4, FieldKind::kOpaque},
    {245, 269, 4, kI4},
    {273, 277, 1, kB},
    {278, 308, 2, kI2},
    {310, 665, 71, kStr},
    {736, 737, 1, kB},
    {738, 740, 2, kI2},
    {742, 742, 1, kB},
    {743, 749, 2, kI2},
    {751, 964, 71, kStr},
    {1035, 1035, 2, kI2},
    {1037, 1037, 24, FieldKind::kByteArray},
    {1061, 1061, 28, FieldKind::kInt16Array},
    {1089, 1121, 2, kI2},
    {1123, 1123, 1, kB},
    {1124, 1124, 71, kStr},
    {1195, 1195, 2, kI2},
    {1197, 1197, 10, FieldKind::kOpaque},
    {1207, 1227, 4, kI4},
    {1231, 1231, 1, kB},
    {1232, 1232, 2, kI2},
    {1234, 1235, 1, kB},
    {1236, 1242, 2, kI2},
    {1244, 1245, 1, kB},
    {1246, 1246, 20, FieldKind::kByteArray},
    {1266, 1266, 1, kB},
    {1267, 1267, 4, kI4},
    {1271, 1272, 1, kB},
    {1273, 1273, 2, kI2},
    {1275, 1275, 1, kBool},
};

// Expands each group in table order, so the fields come out in the same order as the groups. A
// last offset that a whole step does not reach is not itself added.
std::vector<Field> FieldsOfGroups() {
  std::vector<Field> fields;
  for (const Group& group : kPlayerRec08Groups) {
    for (int offset = group.first; offset <= group.last; offset += group.size) {
      fields.push_back(
          {static_cast<uint16_t>(offset), static_cast<uint16_t>(group.size), group.kind});
    }
  }
  return fields;
}

TEST(PlayerRec08Layout, EveryFieldHasItsOffsetSizeAndKind) {
  std::vector<Field> expected = FieldsOfGroups();
  // The count is checked before the loop so that kPlayerRec08Fields[i] stays in range; the fixed
  // 138 also catches a group dropped from or added to the test's own table.
  ASSERT_EQ(std::size(kPlayerRec08Fields), expected.size());
  ASSERT_EQ(expected.size(), 138u);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kPlayerRec08Fields[i].offset, expected[i].offset) << "field " << i;
    EXPECT_EQ(kPlayerRec08Fields[i].size, expected[i].size) << "field " << i;
    EXPECT_EQ(kPlayerRec08Fields[i].kind, expected[i].kind) << "field " << i;
  }
  // The last field is the 1-byte boolean at 1275, so the record ends at 1276.
  EXPECT_EQ(kPlayerRec08Size, 1276);
}

// The writes start at offsets 1 and 3, which are not multiples of the width. Bytes 0 and 7 staying
// zero show that nothing is written past the value. All-ones bytes must read back as 65535, not as
// a negative number.
TEST(RecordLayout, LittleEndianWhateverTheAlignment) {
  Bytes bytes(8, 0);
  Put16(bytes.data() + 1, 0x1234);
  EXPECT_EQ(bytes, (Bytes{0, 0x34, 0x12, 0, 0, 0, 0, 0}));
  Put32(bytes.data() + 3, 0xA1B2C3D4);
  EXPECT_EQ(bytes, (Bytes{0, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0}));
  EXPECT_EQ(Get16(bytes.data() + 1), 0x1234);
  Bytes ones = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Get16(ones.data()), 0xFFFF);
}

// The new length is min(old length, max). For example, Case{31, 30, 30} stores 30 and copies
// characters 1 to 30. The 256-byte old field keeps any length byte in range. The spare bytes stay
// 0xEE, so CopyString writes no zeros after the characters.
TEST(RecordLayout, StringCopyRule) {
  struct Case {
    uint8_t old_length;
    uint8_t max_length;
    uint8_t new_length;
  };
  for (const Case& c : {Case{0, 30, 0}, Case{5, 30, 5}, Case{30, 30, 30}, Case{31, 30, 30},
                        Case{255, 30, 30}, Case{11, 20, 11}, Case{20, 20, 20}, Case{21, 20, 20},
                        Case{70, 70, 70}, Case{200, 70, 70}}) {
    Bytes old_field(1 + 255);
    old_field[0] = c.old_length;
    for (size_t i = 1; i < old_field.size(); ++i) old_field[i] = 'A' + i % 26;
    Bytes new_field(1 + c.max_length + 4, 0xEE);
    CopyString(old_field.data(), new_field.data(), c.max_length);
    EXPECT_EQ(new_field[0], c.new_length);
    for (size_t i = 1; i < new_field.size(); ++i) {
      // The characters, then nothing else of the new field written.
      uint8_t expected = i <= c.new_length ? old_field[i] : 0xEE;
      EXPECT_EQ(new_field[i], expected) << "old length " << int{c.old_length} << ", byte " << i;
    }
  }
}

// The good layout's sizes sum to 31 + 1 + 2 + 4 = 38. The gap layout's sizes also sum to 3, but
// its second field starts at 2 instead of 1. Other cases are rejected for a first field not at 0,
// a 16-bit integer not 2 bytes wide, an int16 array of an odd size, and a string wider than 1 +
// 255 bytes.
TEST(RecordLayout, ChecksRejectBrokenLayouts) {
  const Field good[] = {{0, 31, kStr}, {31, 1, kB}, {32, 2, kI2}, {34, 4, kI4}};
  EXPECT_TRUE(IsPackedLayout(good, 38));
  EXPECT_FALSE(IsPackedLayout(good, 37));  // sizes do not sum to the record
  EXPECT_FALSE(IsPackedLayout(good, 39));
  // Sizes that add up to the record, offsets that do not follow on.
  const Field gap[] = {{0, 1, kB}, {2, 2, kI2}};
  EXPECT_FALSE(IsPackedLayout(gap, 3));
  EXPECT_FALSE(IsPackedLayout(gap, 4));
  const Field overlap[] = {{0, 2, kI2}, {1, 2, kI2}};
  EXPECT_FALSE(IsPackedLayout(overlap, 4));
  const Field late_start[] = {{1, 1, kB}};
  EXPECT_FALSE(IsPackedLayout(late_start, 1));
  const Field out_of_order[] = {{1, 2, kI2}, {0, 1, kB}};
  EXPECT_FALSE(IsPackedLayout(out_of_order, 3));
  const Field wrong_width[] = {{0, 3, kI2}};
  EXPECT_FALSE(IsPackedLayout(wrong_width, 3));
  const Field odd_array[] = {{0, 3, FieldKind::kInt16Array}};
  EXPECT_FALSE(IsPackedLayout(odd_array, 3));
  const Field huge_string[] = {{0, 257, kStr}};
  EXPECT_FALSE(IsPackedLayout(huge_string, 257));
  EXPECT_EQ(CountFieldsOfKind(good, kStr), 1u);
}

// The constant 0x01020304 at offset 3 lands as 4, 3, 2, 1, and the 3-byte array gets 9 in each
// byte. Bytes 0 and 11 keep 0xEE, so nothing outside the steps is written.
TEST(RecordLayout, ConstantsWriteLittleEndianAndFillArrays) {
  const ConstantStep steps[] = {
      {1, 2, kI2, 60}, {3, 4, kI4, 0x01020304}, {7, 3, FieldKind::kByteArray, 9}, {10, 1, kB, 32}};
  Bytes record(12, 0xEE);
  PutConstants(steps, record.data());
  EXPECT_EQ(record, (Bytes{0xEE, 60, 0, 4, 3, 2, 1, 9, 9, 9, 32, 0xEE}));
}

}  // namespace
