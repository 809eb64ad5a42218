/*
 * Reads the conversion record out of a directory snapshot and checks each of its claims against
 * the files in the same snapshot. File names are matched in any letter case. A step counts as done
 * when its key, built from upper-cased names, is among the current record's done steps. The record
 * itself is left out whenever two snapshots are compared.
 */
#include "record_claims.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "plain_text.h"

namespace {

// Keys look like "convert USERS.DAT" or "rename OLD.DAT NEW.DAT", names upper-cased by the
// callers; HoldsStep decides the match.
bool Done(const ConversionRecord& record, const std::string& key) {
  return HoldsStep(record.Current().done, key);
}

// The contents under the name in any letter case; empty when not there.
const std::string* Find(const DirSnapshot& snapshot, const std::string& name) {
  // Both sides are lower-cased, so "users.dat" finds "USERS.DAT"; if two entries differ only in
  // case, the first in the snapshot's order wins.
  for (const auto& [spelling, contents] : snapshot) {
    if (LowerCase(spelling) == LowerCase(name)) return &contents;
  }
  return nullptr;
}

}  // namespace

ConversionRecord RecordIn(const DirSnapshot& snapshot) {
  const std::string* bytes = Find(snapshot, std::string(kConversionRecordName));
  // A snapshot without the record yields a default ConversionRecord, which the header calls state
  // kNone.
  return bytes == nullptr ? ConversionRecord{} : ParseConversionRecord(*bytes);
}

DirSnapshot WithoutRecord(DirSnapshot snapshot) {
  // Removes every entry whose name equals the record's name in any case, not just the first.
  std::erase_if(snapshot, [](const auto& entry) {
    return LowerCase(entry.first) == LowerCase(std::string(kConversionRecordName));
  });
  return snapshot;
}

void ExpectRecordClaimsNoMore(const Program& program, const DirSnapshot& clean,
                              const DirSnapshot& now) {
  const ConversionRecord record = RecordIn(now);
  // ASSERT returns from this function, so a damaged or unreadable record skips all the checks
  // below.
  ASSERT_NE(record.state, RecordState::kDamaged) << "line " << record.damaged_line;
  ASSERT_NE(record.state, RecordState::kUnreadable);
  for (const RecordFileOf& file : program.record_files) {
    if (!Done(record, "convert " + UpperCase(file.name))) continue;
    const std::string* bytes = Find(now, file.name);
    const std::string* converted = Find(clean, file.name);
    // A step marked done on a file missing from either snapshot is a failure, and it also ends the
    // function.
    ASSERT_TRUE(bytes != nullptr && converted != nullptr) << file.name;
    EXPECT_TRUE(*bytes == *converted)
        << "the record marks " << file.name << " done, but it does not hold the conversion";
  }
  for (const auto& [old_name, new_name] : program.renamed) {
    if (!Done(record, "rename " + UpperCase(old_name) + " " + UpperCase(new_name))) continue;
    EXPECT_EQ(Find(now, old_name), nullptr) << "marked renamed, but " << old_name << " is here";
    EXPECT_NE(Find(now, new_name), nullptr) << "marked renamed, but " << new_name << " is missing";
  }
  // The deletion is judged only for programs that delete .MIL files; then no name ending in ".mil"
  // in any case may be left.
  if (program.deletes_mil_files && Done(record, "delete PLAYER*.MIL")) {
    for (const auto& [name, contents] : now) {
      EXPECT_FALSE(LowerCase(name).ends_with(".mil"))
          << "marked deleted, but " << name << " is here";
    }
  }
  if (record.state == RecordState::kFinished) {
    // The lock file a killed run leaves is dropped from the current snapshot only; the record is
    // dropped from both before comparing.
    EXPECT_TRUE(WithoutRunLock(WithoutRecord(now)) == WithoutRecord(clean))
        << "the record says finished before the files are the clean run's";
  }
}
