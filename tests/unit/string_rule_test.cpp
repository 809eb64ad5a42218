// The string copy rule in all three record mappings, on every string field:
// the new length byte is the old one lowered to the new maximum, that many
// characters come from directly after the old length byte, and the rest of
// the new field is zero (every new record starts zeroed). Nothing outside
// the field changes with the string's length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "mapping_strings.h"
#include "object07.h"
#include "player07.h"
#include "playerb3.h"
#include "record_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Mapping {
  const char* name;
  void (*convert)(const uint8_t* old_record, uint8_t* new_record, ProgramRandom& random);
  size_t old_size;
  size_t new_size;
  std::span<const StringMove> strings;
};

// The object mapping draws its flags from the run's random numbers; from the
// same start every conversion draws the same.
void ConvertObjectFromTheStart(const uint8_t* old_record, uint8_t* new_record, ProgramRandom&) {
  ProgramRandom from_the_start;
  ConvertObject07(old_record, new_record, from_the_start);
}

const Mapping kMappings[] = {
    {"ConvertPlayer07", ConvertPlayer07, 1216, 1276, kPlayer07Strings},
    {"ConvertPlayerB3", ConvertPlayerB3, 1275, 1276, kPlayerB3Strings},
    {"ConvertObject07", ConvertObjectFromTheStart, 890, 892, kObject07Strings},
};

void PrintTo(const Mapping& mapping, std::ostream* out) {
  *out << mapping.name;
}

Bytes Convert(const Mapping& mapping, const Bytes& old_record) {
  EXPECT_EQ(old_record.size(), mapping.old_size);
  Bytes converted(mapping.new_size, 0);
  ProgramRandom random;
  mapping.convert(old_record.data(), converted.data(), random);
  return converted;
}

// The lengths tried on a string: empty, short, around the old and the new
// maximum, and on to the largest a length byte holds.
std::vector<int> LengthsFor(const StringMove& s) {
  std::set<int> lengths = {
      0,   1,  2,  3,   s.old_max - 1, s.old_max, s.old_max + 1, s.old_max + 2,
      69,  70, 71, 100, s.new_max - 1, s.new_max, s.new_max + 1, s.new_max + 30,
      200, 255};
  std::vector<int> valid;
  for (int length : lengths) {
    if (length >= 0 && length <= 255) valid.push_back(length);
  }
  return valid;
}

// The new field the rule gives for the old record's string.
Bytes FieldByTheRule(const Bytes& old_record, const StringMove& s) {
  const int length = std::min<int>(old_record[s.from], s.new_max);
  Bytes field(s.new_max + 1, 0);
  field[0] = static_cast<uint8_t>(length);
  for (int i = 1; i <= length; ++i) field[i] = old_record[s.from + i];
  return field;
}

Bytes FieldIn(const Bytes& converted, const StringMove& s) {
  return Bytes(converted.begin() + s.to, converted.begin() + s.to + s.new_max + 1);
}

bool InStrings(size_t offset, std::span<const StringMove> strings) {
  for (const StringMove& s : strings) {
    if (offset >= static_cast<size_t>(s.to) && offset <= static_cast<size_t>(s.to + s.new_max)) {
      return true;
    }
  }
  return false;
}

// The bytes of `converted` outside the given strings that differ from
// `reference`'s, as "offset: got/expected" (empty when none do).
std::string ChangedOutside(const Bytes& converted, const Bytes& reference,
                           std::span<const StringMove> strings) {
  std::ostringstream changed;
  for (size_t i = 0; i < converted.size(); ++i) {
    if (!InStrings(i, strings) && converted[i] != reference[i]) {
      changed << " " << i << ": " << int{converted[i]} << "/" << int{reference[i]};
    }
  }
  return changed.str();
}

class StringRule : public ::testing::TestWithParam<Mapping> {};

// One string at a time at every length, the others full: the string follows
// the rule, and the rest of the record is as with the string full.
TEST_P(StringRule, EachStringAtEveryLength) {
  const Mapping& mapping = GetParam();
  const Bytes marked = MarkedRecord(mapping.old_size, 13, mapping.strings);
  const Bytes reference = Convert(mapping, marked);
  for (const StringMove& s : mapping.strings) {
    for (int length : LengthsFor(s)) {
      SCOPED_TRACE("string at " + std::to_string(s.from) + " -> " + std::to_string(s.to) +
                   ", length " + std::to_string(length));
      Bytes old_record = marked;
      old_record[s.from] = static_cast<uint8_t>(length);
      const Bytes converted = Convert(mapping, old_record);
      EXPECT_EQ(FieldIn(converted, s), FieldByTheRule(old_record, s));
      EXPECT_EQ(ChangedOutside(converted, reference, std::span(&s, 1)), "");
    }
  }
}

// Every string at once at one length: each follows the rule, and the fields
// between them are as with the strings full.
TEST_P(StringRule, EveryStringAtOnce) {
  const Mapping& mapping = GetParam();
  for (int length : {0, 1, 2, 3, 11, 20, 29, 30, 31, 40, 69, 70, 71, 100, 200, 255}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const Bytes marked = MarkedRecord(mapping.old_size, length, mapping.strings);
    const Bytes reference = Convert(mapping, marked);
    Bytes old_record = marked;
    for (const StringMove& s : mapping.strings) old_record[s.from] = static_cast<uint8_t>(length);
    const Bytes converted = Convert(mapping, old_record);
    for (const StringMove& s : mapping.strings) {
      EXPECT_EQ(FieldIn(converted, s), FieldByTheRule(old_record, s))
          << "string at " << s.from << " -> " << s.to;
    }
    EXPECT_EQ(ChangedOutside(converted, reference, mapping.strings), "");
  }
}

INSTANTIATE_TEST_SUITE_P(ThreeMappings, StringRule, ::testing::ValuesIn(kMappings),
                         [](const ::testing::TestParamInfo<Mapping>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
