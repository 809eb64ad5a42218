// ConvertObject07 and Random: the draws of a run from its start, the flags of
// the first 200 objects, and every field of the 0.07 object carried over
// unchanged, with string lengths cut at 70 (the string rule on each string
// field: string_rule_test.cpp).

#include "object07.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "mapping_strings.h"
#include "record_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kOldSize = 890;
constexpr size_t kNewSize = 892;

// The 0.08 object: bytes 0 to 889 as in the old record except the strings,
// which keep their first min(length, 70) characters and have zeros after.
Bytes ExpectedFields(const Bytes& old_record) {
  Bytes expected(old_record);
  expected.resize(kNewSize, 0);
  for (const StringMove& s : kObject07Strings) {
    int length = std::min<int>(old_record[s.from], s.new_max);
    expected[s.to] = length;
    for (int i = length + 1; i <= s.new_max; ++i) expected[s.to + i] = 0;
  }
  return expected;
}

Bytes Convert(const Bytes& old_record, ProgramRandom& generator) {
  Bytes converted(kNewSize, 0);
  ConvertObject07(old_record.data(), converted.data(), generator);
  return converted;
}

// A distinct mark in every byte, with every string full.
Bytes MarkedObject(int salt) {
  return MarkedRecord(kOldSize, salt, kObject07Strings);
}

TEST(Random, DrawsFromProgramStart) {
  // Worked out by hand from seed := seed * 134775813 + 1 (mod 2^32) and
  // (seed * n) >> 32: seeds 1, 134775814, 3698175007, 870078620, ...
  struct Draw {
    uint16_t n;
    uint16_t result;
  };
  ProgramRandom generator;
  for (const Draw& draw : {Draw{13, 0}, Draw{2, 0}, Draw{13, 11}, Draw{13, 2}, Draw{1000, 272},
                           Draw{65535, 44016}, Draw{7, 2}, Draw{100, 16}}) {
    EXPECT_EQ(Random(generator, draw.n), draw.result) << "Random(" << draw.n << ")";
  }
}

TEST(Random, StaysBelowN) {
  ProgramRandom generator;
  for (int i = 0; i < 2000; ++i) {
    uint16_t n = static_cast<uint16_t>(1 + i % 40);
    EXPECT_LT(Random(generator, n), n);
  }
  EXPECT_EQ(Random(generator, 1), 0);
}

TEST(ConvertObject07, FlagsOfTheFirst200Objects) {
  const std::set<int> flag_890 = {1, 13, 37, 96, 110, 158, 164};
  const std::set<int> flag_891 = {12, 40, 41, 64, 139, 173};
  Bytes old_record = MarkedObject(0);
  for (int run = 0; run < 2; ++run) {  // every run gives the same pattern
    ProgramRandom generator;
    for (int number = 1; number <= 200; ++number) {
      Bytes converted = Convert(old_record, generator);
      EXPECT_EQ(converted[890], flag_890.count(number)) << "record " << number;
      EXPECT_EQ(converted[891], flag_891.count(number)) << "record " << number;
    }
  }
}

TEST(ConvertObject07, FlagsAreWrittenWhereTheBufferHeldOnes) {
  // The flags are assigned in every record, also where the buffer held 1s.
  ProgramRandom generator;
  Random(generator, 13);  // the next record is record 2, which gets no flag
  Random(generator, 2);
  Bytes converted(kNewSize, 1);
  ConvertObject07(MarkedObject(0).data(), converted.data(), generator);
  EXPECT_EQ(converted[890], 0);
  EXPECT_EQ(converted[891], 0);
}

TEST(ConvertObject07, EveryFieldCarriedOver) {
  ProgramRandom generator;
  for (int salt : {0, 3, 99}) {
    Bytes old_record = MarkedObject(salt);
    Bytes converted = Convert(old_record, generator);
    Bytes expected = ExpectedFields(old_record);
    for (size_t i = 0; i < kOldSize; ++i) ASSERT_EQ(converted[i], expected[i]) << "byte " << i;
  }
  std::mt19937 random(3);
  for (int n = 0; n < 300; ++n) {
    Bytes old_record = RandomBytes(kOldSize, random);
    Bytes converted = Convert(old_record, generator);
    Bytes expected = ExpectedFields(old_record);
    for (size_t i = 0; i < kOldSize; ++i) ASSERT_EQ(converted[i], expected[i]) << "byte " << i;
    EXPECT_LE(converted[890] + converted[891], 1);
  }
}

}  // namespace
