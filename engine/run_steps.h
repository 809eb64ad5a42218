// The steps of a run. Each program's run is a table of steps: each record
// file, each side-file rename, the deletion of the old numbered files, the
// comments rename. Every step has one look at the directory, which tells
// what the step will do and whether it can, and one action. --check shows
// the looks; a run takes the looks before its question and carries the
// steps out through one driver.
//
// Failures follow the pending-error rule: a failing step stores its code
// and the later steps still run (after a failed USERS.DAT, NPCS.DAT and
// OBJECTS.DAT are still converted); the report comes at the next console
// text.
//
// The driver keeps the record of the conversion (conversion_record.h): an
// intent line before each step's change, a done line once the change is on
// disk, and the finished line when every step went through. A record line
// that cannot be written stops every further change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "conversion_record.h"
#include "dos_file.h"
#include "record_check.h"
#include "record_file.h"

// A file renamed by a step, when it is there.
struct FileRename {
  std::string_view old_name;  // "news.txt"
  std::string_view new_name;  // "news.dat"
  // The run's line for the rename ("NEWS.TXT  => NEWS.DAT", then what came
  // of it); empty: the rename is silent.
  std::string_view announcement;
  // Shown when the new name exists already, and the rename is then left
  // out. Empty: the rename is tried all the same and stops the run (005).
  std::string_view already_exists_text;
};

// The numbered files a step takes out of the game directory (into the kept
// folder, or deleted where the program keeps nothing): prefix, the number in
// DoorNumberText's digits, suffix ("PLAYER" 1 to 200 ".MIL"). The screen
// calls them deleted, as the game's operators have always read it.
struct NumberedFiles {
  std::string_view prefix;
  std::string_view suffix;
  int32_t first;
  int32_t last;
  std::string_view heading;  // "Deleting old .MIL files..."
  std::string_view tail;     // " files deleted.", after the count
};

// The kinds of step, each with its subject.
struct RecordFileStep {  // a record file converted to the 0.08 format
  const RecordFileUse& use;
};
struct RenameStep {  // a side file given its new name
  const FileRename& rename;
};
struct MoveNumberedIntoKept {  // the old mail moved into the kept folder
  const NumberedFiles& files;
};
using StepWork = std::variant<RecordFileStep, RenameStep, MoveNumberedIntoKept>;

// The kind of a step, in the order of StepWork's alternatives.
enum class StepKind : uint8_t {
  kRecordFile,
  kRename,
  kMoveNumbered,
};

// A function object of one overload per kind, for std::visit.
template <typename... Each>
struct EachKind : Each... {
  using Each::operator()...;
};

// One row of a program's table of steps: the kind with its subject, the
// screen text the run writes before and after the step (nullptr: none), and
// a line --check writes before the step's own (empty: none).
struct RunStep {
  StepWork work;
  void (*show_before)() = nullptr;
  void (*show_after)() = nullptr;
  std::string_view check_heading = {};

  StepKind Kind() const { return static_cast<StepKind>(work.index()); }
  // The subject of a step of that kind; asked of a step of another kind,
  // std::bad_variant_access.
  const RecordFileUse& RecordFile() const { return std::get<RecordFileStep>(work).use; }
  const FileRename& Rename() const { return std::get<RenameStep>(work).rename; }
  const NumberedFiles& Numbered() const { return std::get<MoveNumberedIntoKept>(work).files; }
};

// What a step will do.
enum class StepAction : uint8_t {
  kConvert,       // a record file of the program's own old release is converted
  kLeave,         // a record file in the 0.08 format already is left as it is
  kWrongRelease,  // a record file of another old release, or one whose bytes cannot
                  // tell its release: its release forbids the run, which changes nothing
  kChange,        // a side file is renamed, or numbered files are moved into the kept folder
  kNothing,       // nothing there to rename or delete, or the new name is taken
  kPutInPlace,    // a record file's name is missing and a stopped run's complete
                  // converted file waits under the temporary name: it takes the name
};

// The file error a step's change would stop the run on, as its look finds
// the directory (the run-time error the run would report).
enum class PredictedStop : uint8_t {
  kNone,
  kMissing,            // the record file is not there: an empty one is made
  kCannotSearch,       // the directory cannot be listed
  kCannotRead,         // the record file is there but cannot be read
  kReadOnly,           // the file may not be replaced or deleted
  kTempInTheWay,       // the temporary file's name holds what cannot be replaced
  kDirectoryLocked,    // the game directory may not be written
  kNotWritableForYou,  // another user's file
  kNoRoom,             // the disk is too full
  kFileTooLarge,       // past the file-size limit
  kNewNameTaken,       // the new name of a rename exists
};

// What in the directory forbids the run to begin at all: it stops before
// its question, changing nothing.
enum class BeginForbidden : uint8_t {
  kNone,
  kCaseTwins,     // two entries whose names differ only in letter case
  kSymbolicLink,  // a record file that is a symbolic link
  kHardLinks,     // a record file with more than one name
  kHeldOpen,      // another process (the game, an editor, a backup) holds it open
  kOnlyCopy,      // a record file's name is missing and its temporary name holds a
                  // file no record vouches for: it may be the only copy
};

// What the record of the conversion says of a step.
enum class StepRecorded : uint8_t {
  kNotRecorded,  // not done: the look decides
  kDone,         // done by an earlier run: left out
  kFoundDone,    // announced, and the files show it done (the run stopped before
                 // its done line): left out, and its done line written
  kRedone,       // a record file recorded converted whose bytes show the own old
                 // release again on strong evidence (a restored backup): converted
};

// What a step will do and what stands in its way: the plan a look makes,
// which a step the record shows done drops whole.
struct StepPlan {
  StepAction action = StepAction::kNothing;
  PredictedStop predicted_stop = PredictedStop::kNone;
  DosResult stop_code;      // the run-time error code of that stop; 0: none
  bool owner_lost = false;  // the converted file would not keep its owner (68)
  // kNoRoom and kFileTooLarge: the bytes needed and the bytes there are.
  int64_t needed_bytes = 0;
  int64_t available_bytes = 0;
  // Why the run must not begin; the entries behind it.
  BeginForbidden begin_forbidden = BeginForbidden::kNone;
  std::vector<std::string> twins;             // kCaseTwins: every spelling
  std::vector<RecordFileFinding> twin_files;  // record files: what each twin holds
  std::vector<DosFileHolder> holders;         // kHeldOpen: who holds it,
  std::vector<std::string> held_files;        // and which file, one for each
  // Record files: the spelling of an entry under the temporary name (a
  // stopped run's leftover, or anything else there), which the run replaces.
  std::string leftover;
  // The record of the conversion shows the step begun and not done: the
  // entry under the temporary name is that stopped run's leftover.
  bool leftover_recorded = false;
  // Renames: the old name's spelling; the mail: every file to move, by
  // spelling, then by number with every spelling of each number (more than
  // one where names differ only in letter case).
  std::vector<std::string> names;
  std::vector<int32_t> numbers;
  std::vector<std::vector<std::string>> spellings;
  // Deletions: the numbered files a run keeps, since no record file of the
  // old release is converted here (they are the new game's).
  std::vector<std::string> kept;
};

// What a record-file step found on disk.
struct RecordFileFacts {
  RecordFileFinding finding;  // what the file holds
  // On a shared drive, a file whose records cannot tell its release is read
  // twice, a moment apart (read_twice); changing: it changed between the two
  // (another machine writes it), so what it holds cannot be judged now.
  bool read_twice = false;
  bool changing = false;
  RecordKind kind = RecordKind::kPlayers;
  Release own = Release::k07;  // the program's old release of this kind
  DosEntryInfo entry;          // what the name is
};

// One step's look: the plan, the facts of its kind, and what the record of
// the conversion says of it.
struct StepLook {
  StepRecorded recorded = StepRecorded::kNotRecorded;
  StepPlan plan;
  RecordFileFacts file;          // record-file steps
  bool new_name_exists = false;  // renames: the new name is there,
  bool old_name_exists = false;  // and the old one
  // A step the record shows done: the entry under the temporary name, which
  // no run of this conversion left, and which the run leaves alone.
  std::string stray;
  // A rename of this step's that a stopped run left cut short (the record
  // announces the step, and the old name and the new one hold the same
  // bytes: FinishCutRename): the old name, which the step removes.
  std::string cut_short;
};

using StepLooks = std::vector<StepLook>;

// A program: its name, its --help text, the old release it converts and its
// table of steps.
struct Program {
  std::string_view name;     // "convert07"
  std::string_view purpose;  // --help's lines after the usage line
  Release own = Release::k07;
  std::span<const RunStep> steps;
  // The folder of the game directory that keeps what a run replaces or
  // removes, for --undo: "OLD07". Empty: nothing is kept.
  std::string_view kept_folder = {};
};

// A converted file that could not keep the old file's owner, group, mode
// (set-id bits included), ACL and extended attributes, with the command
// that gives them back.
struct OwnerNotKept {
  std::string name;
  std::string repair;
  DosCarriedLoss loss;  // the facts the record keeps (empty for one the record named)
};

// The record of the conversion as a file of the run: it is written as the
// record files are, so the same entries keep a run from beginning.
struct RecordEntryLook {
  std::vector<std::string> twins;      // spellings differing only in case, when more than one
  uint64_t links = 0;                  // its names (hard links); more than one: refused
  std::vector<DosFileHolder> holders;  // other processes that hold it open
  // The code a run would stop with at its first record line (0: the record
  // can be written, or made).
  DosResult write_code;
  // The files the record shows converted that still lack their owner, group
  // or mode, each with its repair command (look_beyond_steps.h).
  std::vector<OwnerNotKept> owners_not_put_right;
  // The folder the record's conversion kept the old files in, as the
  // directory spells it, where it is a folder here (else empty).
  std::string kept_folder_found;
};

// Why a conversion's own kept folder, found at the look, cannot be used:
// its name holds a symbolic link or another kind of entry, or a folder that
// is not the run's own (another user's, or on another file system). The
// run, the undo and their --check stop before any change.
enum class KeptFolderRefusal : uint8_t { kNone, kLink, kNotAFolder, kNotOurs };

// The refusal a failed DosOpenFolder of the kept folder stands for (kNone:
// another failure, the look's).
KeptFolderRefusal KeptFolderRefusalOf(const DosResult& failure);

// A run's state, from the command line to its end.
struct Run {
  const Program* program = nullptr;
  // The pending file error: a failure stored here lets every later step
  // run, and the next console text output stops the program with its report
  // (console.h). The console asks it from DoorInit on.
  PendingFileError errors;
  // The program's random generator, which the object mapping draws from.
  ProgramRandom random;
  // The account the run acts as: the game directory owner's, when root ran
  // it there (DosActAsDirectoryOwner).
  DosAccount account;
  // --from: record files whose bytes cannot tell their release between
  // readings that include it are taken for it. Files the bytes decide are
  // never affected.
  std::optional<Release> stated_release;
  DosRunLock lock;  // the run lock as the run found it
  // --check: the look at the run lock failed (a run would stop at its lock).
  DosResult lock_look_failure;
  std::string directory;    // the game directory's path, as the screens name it
  DosDrive drive;           // the drive the game directory is on
  int64_t free_bytes = -1;  // the room free on it, as the look found it (-1: not told)
  ConversionRecord record;  // the record of the conversion as last read
  RecordEntryLook record_entry;
  // The run begins a new conversion (it does not go on with its own one
  // stopped part-way).
  bool new_conversion = true;
  // Where the run keeps what it replaces: its conversion's folder as it is
  // spelled on disk, or the name of the new folder it makes (OLD07, where
  // that is taken OLD07_2, ...); whether the run makes it; the code a run
  // would stop with where it makes it (0: it can), and whether that is
  // because every name is taken; else its look-up failed. The folder
  // itself, once the look has opened it (the conversion's own folder) or
  // the run has made it: every act in it goes through this handle.
  std::string kept_folder;
  bool kept_folder_new = true;
  DosResult kept_folder_code;
  bool kept_folder_taken = false;
  KeptFolderRefusal kept_folder_refusal = KeptFolderRefusal::kNone;
  DosFolder kept;
  StepLooks looks;  // each step's look, in the table's order
  // Every converted file of this run that could not keep what the old file
  // carried, in the order converted, and those an earlier run left so (from
  // the record), to be named again.
  std::vector<OwnerNotKept> owners_not_kept;
};

// What a step's change came to: what it counted (the numbered files it took
// out of the game directory) and
// its own done line for the record (empty: the plain "Done: " and its key).
struct StepOutcome {
  int64_t count = 0;
  std::string done_line;
};

// What the operator's screens write around the steps as the driver carries
// them out; the engine itself writes nothing.
struct StepScreens {
  // Before the step's change (its progress text, its announcement).
  void (*before)(const RunStep& step, const StepLook& look);
  // After it: `count` is what the step counted (the numbered files it took);
  // `owners` every converted file so far that could not keep its owner.
  void (*after)(const RunStep& step, const StepLook& look, int64_t count,
                const std::vector<OwnerNotKept>& owners);
  // Where a step the record shows done would be.
  void (*done_before)(const RunStep& step);
};

// Reads the record of the conversion and looks at every step, in order,
// changing nothing; sets each look by what the program's record says (a step
// done is left out, the side-file steps of a finished record always: they
// would delete what the game has written since; a record file recorded
// converted that holds the own old release on strong evidence is converted
// again). A record of no run, of another program, damaged or unreadable
// changes nothing. held_files: which files other processes hold, as a look
// at every process found them before the run gave up root (else the
// processes are looked at now).
void LookAtDirectory(Run& run, const DosHeldFiles* held_files = nullptr);

// The step's name in the record: "convert USERS.DAT", "rename NEWS.TXT
// NEWS.DAT", "delete PLAYER*.MIL".
std::string StepKey(const RunStep& step);

// Carries out every step with the action its look found, in order, and
// records them in the record of the conversion (begun when the run has
// none).
void RunSteps(Run& run, const StepScreens& screens);

// The steps' looks summed up.
bool NoRecordFileFound(std::span<const RunStep> steps, const StepLooks& looks);
bool AnyRecordFileOfWrongRelease(const StepLooks& looks);
bool AnyStepStops(const StepLooks& looks);
bool AnyOwnerLost(const StepLooks& looks);
bool AnyStepRedone(const StepLooks& looks);
// No step would change anything: none converts, renames, deletes, puts a
// file in place or refuses.
bool NothingToChange(const StepLooks& looks);
// The run's conversion keeps old files in its folder (run.kept_folder): the
// run makes or uses the folder, or goes on with its own conversion, which
// made one.
bool KeepsOldFiles(const Run& run);
// The directory could not be listed for a record file: the side-file steps
// then cannot be looked at either.
bool SearchFailed(const StepLook& look);

// The record file's name as the banners write it: "USERS.DAT".
std::string DisplayName(const RecordFileUse& use);
// The name to tell the operator: the spelling on disk, else the banner's.
std::string RecordFileName(const RecordFileUse& use, const StepLook& look);
// The name a file of the game directory has in the kept folder: its own
// spelling there ("OLD07/users.dat").
std::string KeptName(std::string_view folder, std::string_view spelling);
// A path the record names in a kept folder ("OLD07/MORE1/player1.mil"):
// the folder in the kept folder that holds it ("MORE1"; empty for the kept
// folder itself) and its name there.
struct KeptPath {
  std::string inner;
  std::string name;
};
KeptPath SplitKeptPath(std::string_view recorded);
// The path as the screens show it, with the kept folder as it is spelled on
// disk: "old07/MORE1/player1.mil".
std::string KeptPathOnDisk(std::string_view folder_on_disk, std::string_view recorded);
// A numbered file's name: "PLAYER12.MIL".
std::string NumberedFileName(const NumberedFiles& files, int32_t number);
