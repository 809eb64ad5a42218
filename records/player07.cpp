// ConvertPlayer07: the 0.07 player record into the public 0.08 record.
//
// Every 0.08 field is filled in exactly one way: copied from a 0.07 field
// (kPlayer07Copies), derived (the boolean at 144), set to a starting value
// (kPlayer07Constants), or left zero (the two opaque fields). The checks at
// the end of this file prove that at compile time.

#include "player07.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "player08.h"
#include "record_layout.h"

namespace {

// 0.07 offset -> 0.08 offset, for every field carried over. Strings follow
// the string rule; everything else is copied byte for byte.
// clang-format off
constexpr FieldCopy kPlayer07Copies[] = {
    {0, 0},        // string[30]
    {31, 31},      // string[30]
    {62, 62},
    {63, 63},
    {64, 64},
    {66, 66},
    {70, 70},
    {74, 74},
    {78, 78},
    {82, 82},
    {86, 86},
    {90, 90},
    {94, 94},
    {96, 96},
    {100, 100},
    {104, 104},    // 108 to 109: not read
    {110, 109},
    {114, 113},    // the 12-byte string into string[20]
    {126, 134},
    {128, 136},
    {130, 138},
    {132, 140},
    {134, 142},    // 136: the boolean at 144, below
    {138, 145},
    {140, 147},    // string[40]
    {181, 188},    // string[20]
    {202, 211},
    {204, 213},
    {205, 214},
    {207, 216},
    {209, 218},
    {211, 220},
    {212, 221},
    {214, 223},
    {216, 225},
    {218, 227},
    {220, 229},
    {222, 231},
    {224, 233},
    {228, 237},    // 232 to 235: not read
    {236, 245},
    {240, 249},
    {244, 253},
    {248, 257},
    {252, 261},
    {256, 265},
    {260, 269},
    {264, 273},
    {265, 274},
    {266, 275},
    {267, 276},
    {268, 277},
    {269, 278},
    {271, 280},
    {273, 282},
    {275, 284},
    {277, 286},
    {279, 288},
    {281, 290},
    {283, 292},
    {285, 294},
    {287, 296},
    {289, 298},
    {291, 300},
    {293, 302},
    {295, 304},
    {297, 306},
    {299, 308},
    {301, 310},    // string[70]
    {372, 381},    // string[70]
    {443, 452},    // string[70]
    {514, 523},    // string[70]
    {585, 736},
    {586, 737},
    {587, 738},    // 589 to 590: not read
    {591, 740},
    {593, 742},
    {594, 743},
    {596, 745},
    {598, 747},
    {600, 749},
    {602, 751},    // string[70]
    {673, 822},    // string[70]
    {744, 893},    // string[70]
    {815, 964},    // string[70]; 886 to 887: not read
    {888, 1037},   // array[1..12, 1..2] of byte
    {912, 1061},   // array[1..14] of 2-byte integer
    {940, 1089},
    {942, 1091},
    {944, 1093},
    {946, 1095},
    {948, 1097},
    {950, 1099},
    {952, 1101},
    {954, 1103},
    {956, 1105},
    {958, 1107},
    {960, 1109},
    {962, 1111},
    {964, 1113},
    {966, 1115},
    {968, 1117},
    {970, 1119},
    {972, 1121},
    {974, 1123},
    {975, 1124},   // string[70]
    {1046, 1195},
    {1048, 594},   // string[70], moves up
    {1119, 665},   // string[70], moves up; 1190 to 1199: not read
    {1200, 1207},
    {1204, 1211},
    {1208, 1215},
    {1212, 1219},
};
// clang-format on

// The 2-byte integer at 0.07 offset 136 becomes the boolean at 144: 1 when
// the whole value is 1, else 0.
constexpr FieldCopy kFlagFrom136 = {136, 144};

// The fields that are new in 0.08, or whose 0.07 content is dropped, and
// their starting values. 1246 is an array of 20 bytes, each set to 0.
// clang-format off
constexpr ConstantField kPlayer07Constants[] = {
    {108, 1},
    {209, 0},
    {1035, 0},
    {1223, 0},
    {1227, 0},
    {1231, 0},
    {1232, 60},
    {1234, 1},
    {1235, 32},
    {1236, 0},
    {1238, 0},
    {1240, 0},
    {1242, 0},
    {1244, 0},
    {1245, 0},
    {1246, 0},
    {1266, 0},
    {1267, 0},
    {1271, 3},
    {1272, 3},
    {1273, 0},
    {1275, 1},
};
// clang-format on

constexpr size_t kCopyCount = std::size(kPlayer07Copies);
constexpr size_t kConstantCount = std::size(kPlayer07Constants);

consteval std::array<ConstantStep, kConstantCount> ResolvePlayer07Constants() {
  std::array<ConstantStep, kConstantCount> steps{};
  for (size_t i = 0; i < kConstantCount; ++i) {
    steps[i] = ResolveConstant(kPlayerRec08Fields, kPlayer07Constants[i]);
  }
  return steps;
}

constexpr CopyPlan kCopyPlan =
    PlanCopies(kPlayerRec07Fields, kPlayerRec07Size, kPlayerRec08Fields, kPlayer07Copies);
constexpr std::array<ConstantStep, kConstantCount> kConstantSteps = ResolvePlayer07Constants();

// --- Compile-time proof of the mapping ------------------------------------------

// Every 0.08 field is filled exactly once: by a copy, by the derived boolean,
// by a starting value, or, for an opaque field, by nothing (it stays zero).
consteval bool FillsEveryNewFieldOnce() {
  for (const Field& field : kPlayerRec08Fields) {
    int fills = field.kind == FieldKind::kOpaque ? 1 : 0;
    for (const FieldCopy& copy : kPlayer07Copies) fills += copy.to == field.offset ? 1 : 0;
    fills += kFlagFrom136.to == field.offset ? 1 : 0;
    for (const ConstantField& constant : kPlayer07Constants) {
      fills += constant.offset == field.offset ? 1 : 0;
    }
    if (fills != 1) return false;
  }
  return true;
}

// Every 0.07 field is read exactly once, except the opaque ones, which are
// never read.
consteval bool ReadsEveryOldFieldOnce() {
  for (const Field& field : kPlayerRec07Fields) {
    int reads = 0;
    for (const FieldCopy& copy : kPlayer07Copies) reads += copy.from == field.offset ? 1 : 0;
    reads += kFlagFrom136.from == field.offset ? 1 : 0;
    if (reads != (field.kind == FieldKind::kOpaque ? 0 : 1)) return false;
  }
  return true;
}

// The only copy into a larger field is the 12-byte string at 114 into the
// string[20] at 113.
consteval bool OnlyWideningIsTheShortString() {
  for (const FieldCopy& copy : kPlayer07Copies) {
    bool widens =
        FieldAt(kPlayerRec07Fields, copy.from).size != FieldAt(kPlayerRec08Fields, copy.to).size;
    if (widens != (copy.from == 114 && copy.to == 113)) return false;
  }
  return true;
}

static_assert(FillsEveryNewFieldOnce());
static_assert(ReadsEveryOldFieldOnce());
static_assert(OnlyWideningIsTheShortString());
static_assert(FieldAt(kPlayerRec07Fields, kFlagFrom136.from).kind == FieldKind::kInt16);
static_assert(FieldAt(kPlayerRec08Fields, kFlagFrom136.to).kind == FieldKind::kBoolean);
static_assert(kCopyCount + 1 + kConstantCount + 2 == std::size(kPlayerRec08Fields));

}  // namespace

void ConvertPlayer07(const uint8_t* old_record, uint8_t* new_record, ProgramRandom&) {
  RunCopyPlan(kCopyPlan, old_record, new_record);
  new_record[kFlagFrom136.to] = Get16(old_record + kFlagFrom136.from) == 1 ? 1 : 0;
  PutConstants(kConstantSteps, new_record);
}
