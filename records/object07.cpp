// ConvertObject07 and the program's random generator.

#include "object07.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "record_layout.h"

namespace {

// Every 0.07 field, in the order the conversion copies it; each stays at its
// offset.
// clang-format off
constexpr FieldCopy kObject07Copies[] = {
    {0, 0},                                          // 1. the string at 0
    {71, 71}, {72, 72},                              // 2. the byte and the 4-byte integer,
    {76, 76}, {78, 78}, {80, 80}, {82, 82}, {84, 84},//    then the nine 2-byte integers
    {86, 86}, {88, 88}, {90, 90}, {92, 92},
    {94, 94},                                        // 3. the string at 94
    {165, 165}, {166, 166}, {167, 167}, {168, 168},  // 4. five bytes, two 2-byte integers
    {169, 169}, {170, 170}, {172, 172},
    {174, 174}, {529, 529},                          // 5. element k of each array, k = 1 to 5
    {245, 245}, {600, 600},
    {316, 316}, {671, 671},
    {387, 387}, {742, 742},
    {458, 458}, {813, 813},
    {884, 884}, {886, 886}, {888, 888},              // 6. three 2-byte integers
};
// clang-format on

// 7. The two new flags start at 0; the draws below may set one of them.
constexpr ConstantField kObject08Flags[] = {{890, 0}, {891, 0}};
constexpr uint16_t kFlagA = 890;
constexpr uint16_t kFlagB = 891;

constexpr size_t kCopyCount = std::size(kObject07Copies);

constexpr CopyPlan kCopyPlan =
    PlanCopies(kObjectRec07Fields, kObjectRec07Size, kObjectRec08Fields, kObject07Copies);
constexpr std::array<ConstantStep, 2> kFlagSteps = {
    ResolveConstant(kObjectRec08Fields, kObject08Flags[0]),
    ResolveConstant(kObjectRec08Fields, kObject08Flags[1]),
};

// Every 0.08 field is written exactly once, and every copy keeps its offset.
consteval bool WritesEveryNewFieldOnce() {
  for (const Field& field : kObjectRec08Fields) {
    int writes = 0;
    for (const FieldCopy& copy : kObject07Copies) {
      if (copy.from != copy.to) return false;
      writes += copy.to == field.offset ? 1 : 0;
    }
    for (const ConstantField& flag : kObject08Flags) writes += flag.offset == field.offset ? 1 : 0;
    if (writes != 1) return false;
  }
  return true;
}

static_assert(WritesEveryNewFieldOnce());
static_assert(kCopyCount == std::size(kObjectRec07Fields));

}  // namespace

uint16_t Random(ProgramRandom& random, uint16_t n) {
  random.seed = random.seed * 134775813u + 1u;
  return static_cast<uint16_t>((static_cast<uint64_t>(random.seed) * n) >> 32);
}

void ConvertObject07(const uint8_t* old_record, uint8_t* new_record, ProgramRandom& random) {
  RunCopyPlan(kCopyPlan, old_record, new_record);
  PutConstants(kFlagSteps, new_record);
  if (Random(random, 13) == 0) {
    new_record[Random(random, 2) == 0 ? kFlagA : kFlagB] = 1;
  }
}
