// ConvertPlayerB3 against the beta-3 record format written out here as its
// string fields and its opaque fields: the other fields' bytes kept at their
// offsets, strings cut to their maximum with zeros after the characters,
// the opaque fields zero, and 1 in the appended byte 1275. The string rule
// on each string field: string_rule_test.cpp.

#include "playerb3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "mapping_strings.h"
#include "player08.h"
#include "record_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kOldSize = 1275;
constexpr size_t kNewSize = 1276;

// The opaque fields, never read: first and last byte.
constexpr int kOpaque[][2] = {{241, 244}, {1197, 1206}};

bool IsOpaque(int offset) {
  for (const auto& range : kOpaque) {
    if (offset >= range[0] && offset <= range[1]) return true;
  }
  return false;
}

Bytes Expected(const Bytes& old_record) {
  Bytes expected(kNewSize, 0);
  for (size_t i = 0; i < kOldSize; ++i) expected[i] = IsOpaque(i) ? 0 : old_record[i];
  for (const StringMove& s : kPlayerB3Strings) {
    int length = std::min<int>(old_record[s.from], s.new_max);
    expected[s.to] = length;
    for (int i = length + 1; i <= s.new_max; ++i) expected[s.to + i] = 0;
  }
  expected[1275] = 1;
  return expected;
}

Bytes Convert(const Bytes& old_record) {
  EXPECT_EQ(old_record.size(), kOldSize);
  Bytes converted(kNewSize, 0);
  ProgramRandom draws;  // the player mappings draw nothing
  ConvertPlayerB3(old_record.data(), converted.data(), draws);
  return converted;
}

// A distinct mark in every byte, with every string full.
Bytes MarkedOld(int salt) {
  return MarkedRecord(kOldSize, salt, kPlayerB3Strings);
}

TEST(ConvertPlayerB3, MarkedFieldsStayAtTheirOffsets) {
  for (int salt : {0, 1, 128, 255}) {
    Bytes old_record = MarkedOld(salt);
    Bytes converted = Convert(old_record);
    for (size_t i = 0; i < kOldSize; ++i) {
      uint8_t expected = IsOpaque(i) ? 0 : old_record[i];
      ASSERT_EQ(converted[i], expected) << "byte " << i << ", salt " << salt;
    }
    EXPECT_EQ(converted[1275], 1);
  }
}

TEST(ConvertPlayerB3, RandomRecordsMatchTheFormat) {
  std::mt19937 random(11);
  for (int n = 0; n < 300; ++n) {
    Bytes old_record = RandomBytes(kOldSize, random);
    ASSERT_EQ(Convert(old_record), Expected(old_record)) << "record " << n;
  }
}

TEST(ConvertPlayerB3, ValuesAtTheEdgesOfTheirWidth) {
  struct Edge {
    int offset;
    Bytes bytes;
  };
  const Edge edges[] = {
      {66, {0xFF, 0xFF, 0xFF, 0xFF}},  // 4-byte integers of all ones
      {109, {0xFF, 0xFF, 0xFF, 0xFF}},
      {1267, {0xFF, 0xFF, 0xFF, 0xFF}},
      {62, {0xFF}},  // bytes of 255
      {1123, {0xFF}},
      {1272, {0xFF}},
      {144, {2}},  // a boolean holding 2
      {64, {0xFF, 0xFF}},
      {1273, {0x00, 0x80}},
  };
  Bytes old_record = MarkedOld(10);
  for (const Edge& edge : edges)
    std::copy(edge.bytes.begin(), edge.bytes.end(), &old_record[edge.offset]);
  Bytes converted = Convert(old_record);
  for (const Edge& edge : edges) {
    for (size_t i = 0; i < edge.bytes.size(); ++i) {
      EXPECT_EQ(converted[edge.offset + i], edge.bytes[i]) << "field at " << edge.offset;
    }
  }
}

TEST(ConvertPlayerB3, BetaValuesUnlikeTheStartingValuesOf07AreKept) {
  Bytes old_record(kOldSize, 0);
  struct Value {
    int offset;
    uint8_t byte;
  };
  // Where convert07 stores 1, 60, 1, 32, 3, 3 or 0, a beta-3 record keeps its own.
  const Value values[] = {{108, 7},  {144, 1},   {209, 5},  {1035, 9},  {1223, 4}, {1227, 8},
                          {1231, 6}, {1232, 61}, {1234, 0}, {1235, 33}, {1236, 1}, {1242, 2},
                          {1244, 9}, {1245, 9},  {1246, 1}, {1265, 20}, {1266, 5}, {1267, 3},
                          {1271, 9}, {1272, 0},  {1273, 4}};
  for (const Value& value : values) old_record[value.offset] = value.byte;
  Bytes converted = Convert(old_record);
  for (const Value& value : values) {
    EXPECT_EQ(converted[value.offset], value.byte) << "field at " << value.offset;
  }
  EXPECT_EQ(converted[1275], 1);
}

TEST(ConvertPlayerB3, WritesNothingOutsideTheNewRecord) {
  Bytes old_record = MarkedOld(1);
  Bytes buffer(kNewSize + 16, 0xEE);
  ProgramRandom draws;  // the player mappings draw nothing
  ConvertPlayerB3(old_record.data(), buffer.data(), draws);
  EXPECT_EQ(buffer[1275], 1);
  for (size_t i = kNewSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
}

}  // namespace
