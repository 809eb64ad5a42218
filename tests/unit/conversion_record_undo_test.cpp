// The record of the conversion's lines for the kept folder and an undo, as
// ParseConversionRecord reads them: an undone conversion reads as no record,
// and a run after it as a first run's record.

#include <gtest/gtest.h>

#include <string>

#include "conversion_record.h"

namespace {

const std::string kRun =
    "Vantrel conversion record\r\n"
    "Program: convert07 0.8.0\r\n"
    "Started: 2026-12-13T09:46:06Z\r\n"
    "Keep: OLD07\r\n"
    "Intent: convert USERS.DAT 14592 -> 15312\r\n"
    "Done: convert USERS.DAT\r\n"
    "Finished: 2026-12-13T09:46:07Z\r\n";

const std::string kUndoBegun =
    "Undo begun: convert07 0.8.0 2026-12-13T10:00:00Z\r\n"
    "Undo intent: put back USERS.DAT\r\n";

struct RecordCase {
  const char* what;
  std::string bytes;
  RecordState state;
  std::string kept_folder;
  bool undo_begun;
  bool undone;
  size_t intents;
};

TEST(ConversionRecordUndo, KeepUndoAndUndoneLinesReadAsTheyMean) {
  const RecordCase cases[] = {
      {"a run that kept its files", kRun, RecordState::kFinished, "OLD07", false, false, 1},
      {"a record of an earlier version: nothing kept",
       "Vantrel conversion record\r\nProgram: convert07 0.8.0\r\nStarted: x\r\n"
       "Intent: convert USERS.DAT 14592 -> 15312\r\n",
       RecordState::kPartWay, "", false, false, 1},
      {"an undo stopped part-way", kRun + kUndoBegun, RecordState::kFinished, "OLD07", true, false,
       1},
      {"an undone conversion is no record",
       kRun + kUndoBegun + "Undo done: put back USERS.DAT\r\nUndone: 2026-12-13T10:00:01Z\r\n",
       RecordState::kNone, "", false, true, 0},
      {"a run after the undo begins a conversion of its own",
       kRun + kUndoBegun + "Undone: t\r\n" +
           "Program: convert07 0.8.0\r\nStarted: y\r\nKeep: OLD07\r\nFinished: z\r\n",
       RecordState::kFinished, "OLD07", false, false, 0},
      {"the other program's run clears the kept folder",
       kRun + "Program: convertb3 0.8.0\r\nStarted: y\r\n", RecordState::kPartWay, "", false, false,
       0},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ConversionRecord record = ParseConversionRecord(c.bytes);
    EXPECT_EQ(record.state, c.state);
    EXPECT_EQ(record.Current().kept_folder, c.kept_folder);
    EXPECT_EQ(record.Current().undo_begun, c.undo_begun);
    EXPECT_EQ(record.undone, c.undone);
    EXPECT_EQ(record.Current().intents.size(), c.intents);
  }
}

// The Keep line names a folder of the game directory and nothing else: an
// undo takes files out of it and removes it. A hand-edited path is damage.
TEST(ConversionRecordUndo, AKeepLineThatNamesAnythingButAPlainFolderIsDamage) {
  const std::string head = "Vantrel conversion record\r\nProgram: convert07 0.8.0\r\nKeep: ";
  for (const char* folder : {"../OLD07", "/etc", "OLD07/..", "C:OLD07", "OLD\\07", "..",
                             "OLD07.BAK", "VERYLONGNAME", ""}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(ParseConversionRecord(head + folder + "\r\n").state, RecordState::kDamaged);
  }
  for (const char* folder : {"OLD07", "oldb3", "KEEP_1"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(ParseConversionRecord(head + folder + "\r\n").Current().kept_folder, folder);
  }
}

TEST(ConversionRecordUndo, ACutOffLineAfterTheUndoIsStillSeenAndAHeadingThereIsDamage) {
  const ConversionRecord torn =
      ParseConversionRecord(kRun + kUndoBegun + "Undone: t\r\nProgram: conv");
  EXPECT_EQ(torn.state, RecordState::kNone);
  EXPECT_TRUE(torn.torn_tail);
  const ConversionRecord heading =
      ParseConversionRecord(kRun + kUndoBegun + "Undone: t\r\nVantrel conversion record\r\n");
  EXPECT_EQ(heading.state, RecordState::kDamaged);
}

}  // namespace
