// The undo of a conversion (--undo): the latest conversion of the record
// that is not undone, and only it. The files it kept in its folder
// (conversion_record.h: the Keep and Kept lines) go back under their own
// names, the renamed side files get their old names back, the folder goes
// once a listing shows it empty, and the record marks that conversion
// undone. An earlier conversion, of either program, can then be undone by
// its own program in turn.
//
// The undo puts back only what it can prove is what the conversion kept: a
// kept entry is put back only when it is a regular file whose size and
// CRC-32C match its Kept line. A file at the top counts as the converted
// one, to be replaced, only when its bytes match what the conversion put
// there (the done line's CRC-32C, or the Kept line's converted one); any
// other is the game's since (played since), and moves into the folder's
// NEWER folder: nothing is deleted. Where the undo cannot prove a file (a
// kept file missing, changed or not a regular file, a folder that is not
// the one the record names, a name it needs taken, a file it cannot
// replace) it stops before its question with a line naming the file and
// what to do, and changes nothing; --check --undo says the same.
//
// An undo is a run like a conversion: it takes the run lock, looks for
// other programs holding its files, and records each of its steps (an
// intent line before, a done line once the step is on disk). Its looks are
// taken from the files each time, so an undo stopped part-way is simply run
// again to its end: a file put back is no longer in the folder (the file at
// the top holds its bytes), a file renamed back no longer has its new name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "file_error.h"
#include "run_steps.h"

// The folder inside the kept folder that takes the files the game wrote
// since the conversion: NEWER, or where an entry of that name is there
// already, the first of NEWER2, NEWER3, ... that is not.
inline constexpr std::string_view kNewerFolder = "NEWER";

// An entry the undo reaches: in the game directory, in the kept folder, in
// a folder of the kept folder (a MORE folder), or in the folder of the
// game's newer files. Each folder is held open (Undo), and the act goes
// through its handle.
enum class UndoWhere : uint8_t { kGame, kKept, kInner, kNewer };
struct UndoName {
  UndoWhere where = UndoWhere::kGame;
  std::string inner;  // kInner: the folder in the kept folder, as it is spelled there
  std::string name;   // the entry's spelling in its folder
  std::string shown;  // as the screens name it: "OLD07/MORE1/PLAYER1.MIL"
};

// A file going from one name to another.
struct UndoMove {
  UndoName from;
  UndoName to;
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
  // Entries that go: a second name (or a copy) of a file that is in place
  // already (`copy_of` names it); a file the run made empty, a leftover
  // temporary file of a step begun (`copy_of` empty).
  struct Drop {
    UndoName name;
    std::string copy_of;
  };
  std::vector<Drop> drops;
  bool played_since = false;  // aside holds a file the game wrote since
  // Kept files that stay in the folder: a case twin of a file put back.
  std::vector<std::string> left;
  // A move of this undo's that a stopped run of it left cut between the
  // link of the new name and the removal of the old (a drive that cannot
  // rename without replacing, dos_file.h): both names hold the file, and
  // the old one (`from`) goes first (FinishCutRename).
  std::vector<UndoMove> cut_short;
};

bool UndoStepChanges(const UndoStepLook& look);

// Why there is nothing to undo.
enum class NothingToUndo : uint8_t {
  kNone,           // there is something
  kNoRecord,       // no record of a conversion
  kUndoneAlready,  // every conversion of the record is undone
  kOtherProgram,   // the latest conversion not undone is the other program's
  kNothingYet,     // the conversion stopped before it changed anything
  kNothingKept,    // the conversion kept nothing (a conversion of an earlier version)
  kFolderGone,     // the kept folder is not there (deleted once the new release ran well)
};

// Why the undo cannot go on as the directory stands: each names a file.
enum class UndoTrouble : uint8_t {
  kFolderNotAFolder,  // the kept folder's name holds a link or a file
  kFolderNotOurs,     // the kept folder is another user's, or on another file system
  kKeptMissing,       // a kept file is gone, and not back in place either
  kKeptChanged,       // a kept file's bytes are not those its Kept line gives
  kKeptNotAFile,      // a kept entry is a folder, a link or another kind
  kNameTaken,         // a name the undo gives back is taken
  kCannotReplace,     // a file the undo replaces or moves is read-only or immutable
};

struct UndoStop {
  UndoTrouble trouble;
  std::string file;   // as spelled on disk, or as the record names it
  std::string other;  // kNameTaken: the file that would take the name
};

enum class UndoOutcome : uint8_t {
  kAnotherRunAtWork,  // another run holds the run lock (75)
  kRecordDamaged,     // the record is not one these programs write (65)
  kCannotLook,        // the lock or a look-up failed: the undo cannot tell what is there (67)
  kNothingToUndo,     // nothing to undo (69)
  kCannotUndo,        // a file the undo cannot prove or put back (65)
  kHeldOpen,          // another process holds one of the files open (75)
  kWouldStop,         // it goes ahead, but stops at its first change (67)
  kGoesThrough,       // the undo goes ahead (0)
};

struct UndoVerdict {
  UndoOutcome outcome = UndoOutcome::kGoesThrough;
  // The exit code: the undo's where it stops before its question; --check
  // --undo's where it cannot look (the undo itself ends with the failure's
  // report) or goes ahead.
  int exit_code = 0;
  bool goes_ahead = false;
  // kCannotLook, kWouldStop: the failure the undo stops with, and where.
  DosResult failure;
  std::string failure_where;
};

// An undo's state, from the command line to its end.
struct Undo {
  const Program* program = nullptr;
  DosRunLock lock;
  // --check --undo: the look at the run lock failed (an undo would stop at
  // its lock).
  DosResult lock_look_failure;
  ConversionRecord record;
  // The conversion the undo undoes: the record's current one.
  const Conversion* conversion = nullptr;
  std::string folder;         // the kept folder as it is spelled on disk: "OLD07"
  bool folder_there = false;  // and it is there, the run's own folder, held in `kept`
  std::string newer_folder;   // where the game's newer files go: "OLD07/NEWER"
  std::string newer_name;     // its name in the kept folder: "NEWER"
  // The folders the undo holds open: the game directory, the kept folder,
  // the folders in it that its look listed (by their spelling), and the
  // folder of the newer files once it is made or opened.
  DosFolder game = DosGameFolder();
  DosFolder kept;
  std::map<std::string, DosFolder> inner;
  DosFolder newer;
  // The code an undo would stop with at its first change (0: the record, the
  // game directory and the folder can be written): a read-only file system,
  // a folder or record that may not be written.
  DosResult write_code;
  NothingToUndo nothing = NothingToUndo::kNone;
  std::vector<UndoStop> stops;
  // The first look-up that failed (the record, a directory or a file that
  // could not be read): nothing is decided on what could not be seen.
  DosResult look_failure;
  std::string look_failure_where;  // "search of OLD07/NPCS.DAT"
  // In the order the undo carries them out: the program's table backwards.
  std::vector<UndoStepLook> looks;
  // The files of the game directory the undo touches that another process
  // holds open, and who.
  std::vector<std::string> held_files;
  std::vector<DosFileHolder> holders;
  // The size and CRC-32C of each file the look has read, by its name: each
  // is read once a look.
  struct FileSum {
    int64_t size = 0;
    uint32_t checksum = 0;
  };
  std::map<std::string, FileSum> sums;
  // After the undo: the entries left in the folder (the listing's), when it
  // stays.
  std::vector<std::string> left_in_folder;
};

// Reads the record and looks at what an undo would do, changing nothing.
// A look-up that fails is noted in look_failure, and the undo stops on it.
// held_files: as for LookAtDirectory (run_steps.h).
void LookAtUndo(Undo& undo, const DosHeldFiles* held_files = nullptr);

// The verdict on the undo as its look found the directory. A pure function
// of the undo's state: it reads nothing.
UndoVerdict DecideUndo(const Undo& undo);

bool AnyPlayedSince(const Undo& undo);

// What the screens write as the undo's steps are carried out.
struct UndoScreens {
  void (*before)(const UndoStepLook& look);
};

// Carries the undo out: its begun line, each step with its intent and done
// lines and a flush of the directories it changed, then the folder removed
// when a listing shows it empty (else left, its entries named), and the
// Undone line. Stops at the first failure, which is stored as a file error.
// Returns true when the folder was left.
bool CarryOutUndo(Undo& undo, PendingFileError& errors, const UndoScreens& screens);
