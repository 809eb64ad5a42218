// The undo of a conversion (--undo): the files the conversion kept in its
// folder (conversion_record.h: the Keep line) go back under their own
// names, the renamed side files get their old names back, and the folder
// and the record of the conversion are done with.
//
// An undo is a run like a conversion: it takes the run lock, looks for
// other programs holding its files, and records each of its steps (an
// intent line before, a done line once the step is on disk). Its looks are
// taken from the files each time, so an undo stopped part-way is simply run
// again to its end: a file put back is no longer in the folder, a file
// renamed back no longer has its new name.
//
// Where the game has run since the conversion (a converted record file no
// longer has the converted size the record gave it), the newer file is not
// deleted: it moves into the folder's NEWER folder, and the folder stays.
#pragma once

#include <string>
#include <vector>

#include "file_error.h"
#include "run_steps.h"

// The folder inside the kept folder that takes the files the game wrote
// since the conversion: NEWER, or where an earlier undo's NEWER holds one of
// their names, the first of NEWER2, NEWER3, ... that holds none.
inline constexpr std::string_view kNewerFolder = "NEWER";

// A file going from one name to another.
struct UndoMove {
  std::string from;
  std::string to;
};

// What an undo does for one step of the conversion.
struct UndoStepLook {
  const RunStep* step = nullptr;
  std::string key;  // its name in the record: "put back USERS.DAT"
  // The files the game wrote since, moved into the folder's NEWER first.
  std::vector<UndoMove> aside;
  // The kept or renamed files back under their names.
  std::vector<UndoMove> moves;
  // A record file's kept file takes the converted file's place in one
  // atomic replacement.
  bool replace = false;
  // Entries the conversion made that go: a second name of the old file in
  // the folder (a run stopped before its replacement), a leftover
  // temporary file of a step begun.
  std::vector<std::string> drops;
  bool played_since = false;  // aside holds a file the game wrote since
  // Files in the folder under a kept name that are not what the conversion
  // kept there (another size than the record gives the old file): left.
  std::vector<std::string> foreign;
};

bool UndoStepChanges(const UndoStepLook& look);

// Why there is nothing to undo.
enum class NothingToUndo : uint8_t {
  kNone,          // there is something
  kNoRecord,      // no record of a conversion (or one undone already)
  kOtherProgram,  // the record is the other program's
  kNothingYet,    // the conversion stopped before its first step: nothing was changed
  kNothingKept,   // the conversion kept nothing (a conversion of an earlier version)
  kFolderGone,    // the kept folder is not there (deleted once the new release ran well)
};

enum class UndoOutcome : uint8_t {
  kAnotherRunAtWork,  // another run holds the run lock (75)
  kRecordDamaged,     // the record is not one these programs write (65)
  kCannotLook,        // a look-up failed: the undo cannot tell what is there (its code)
  kNothingToUndo,     // nothing to undo (69)
  kHeldOpen,          // another process holds one of the files open (75)
  kWouldStop,         // it goes ahead, but stops at its first change (a run-time error)
  kGoesThrough,       // the undo goes ahead (0)
};

struct UndoVerdict {
  UndoOutcome outcome = UndoOutcome::kGoesThrough;
  int exit_code = 0;
  bool goes_ahead = false;
};

// An undo's state, from the command line to its end.
struct Undo {
  const Program* program = nullptr;
  DosRunLock lock;
  ConversionRecord record;
  std::string folder;         // the kept folder as the record names it: "OLD07"
  bool folder_there = false;  // and it is there
  // The folder's MORE1 holds mail the undo cannot put back (a case twin, or
  // a second copy with other bytes): the folder stays.
  bool more_kept = false;
  std::string newer_folder;  // where the game's newer files go: "OLD07/NEWER"
  // The code an undo would stop with at its first change (0: the record, the
  // game directory and the folder can be written): a read-only file system,
  // a folder or record that may not be written.
  uint16_t write_code = 0;
  NothingToUndo nothing = NothingToUndo::kNone;
  // The first look-up that failed (the record, a directory or a file that
  // could not be read): nothing is decided on what could not be seen.
  IoFailure look_failure;
  std::string look_failure_where;  // "search of OLD07/NPCS.DAT"
  // In the order the undo carries them out: the program's table backwards.
  std::vector<UndoStepLook> looks;
  // The files of the game directory the undo touches that another process
  // holds open, and who.
  std::vector<std::string> held_files;
  std::vector<DosFileHolder> holders;
};

// Reads the record and looks at what an undo would do, changing nothing.
// A look-up that fails is noted in look_failure, and the undo stops on it.
// held_files: as for LookAtDirectory (run_steps.h).
void LookAtUndo(Undo& undo, const DosHeldFiles* held_files = nullptr);

// The verdict on the undo as its look found the directory.
UndoVerdict DecideUndo(const Undo& undo);

bool AnyPlayedSince(const Undo& undo);

// What the screens write as the undo's steps are carried out.
struct UndoScreens {
  void (*before)(const UndoStepLook& look);
};

// Carries the undo out: its begun line, each step with its intent and done
// lines and a flush of the directories it changed, then the folder removed
// (left when it holds newer files or anything else) and the Undone line.
// Stops at the first failure, which is stored as a file error. Returns
// true when the folder was left.
bool CarryOutUndo(Undo& undo, const UndoScreens& screens);
