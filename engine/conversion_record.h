// The record of the conversion: CONVERT.LOG in the game directory, a small
// text file that says which program converted the directory, when, how far
// each step of the run came, and what the conversion kept of the files it
// replaced. The record files carry no version mark; the record is what lets
// a later run tell a converted directory from an old one whatever the files
// hold, and what lets --undo prove that a kept file is the one the
// conversion kept.
//
// The record is ASCII, one line per entry, every line ended by CR LF:
//
//   Vantrel conversion record
//   Conversion: convert07 0.8.0
//   Started: 2026-12-13T09:46:06Z
//   Keep: OLD07
//   Intent: convert USERS.DAT 14592 -> 15312
//   Kept: USERS.DAT as OLD07/USERS.DAT 14592 bytes, CRC-32C 0a1b2c3d; converted
//       15312 bytes, CRC-32C 5d1c3a0f
//   Done: convert USERS.DAT 15312 bytes, CRC-32C 5d1c3a0f
//   Done: convert NPCS.DAT (left: in the 0.08 format already)
//   Intent: rename NEWS.TXT NEWS.DAT
//   Done: rename NEWS.TXT NEWS.DAT
//   Intent: delete PLAYER*.MIL: PLAYER1.MIL PLAYER2.MIL
//   Kept: PLAYER1.MIL as OLD07/PLAYER1.MIL 120 bytes, CRC-32C 89abcdef
//   Kept: PLAYER2.MIL as OLD07/PLAYER2.MIL 96 bytes, CRC-32C 01234567
//   Done: delete PLAYER*.MIL
//   Owner not kept: USERS.DAT wanted 1000:100 0640
//   Note: USERS.DAT holds 0.07 records again: converted again
//   Note: the old files are kept in OLD07; convert07 --undo puts them back
//   Finished: 2026-12-13T09:46:07Z
//
// (A record file's Kept line is one line, shown here in two.)
//
// The record is a list of conversions. "Conversion:" begins one: a run that
// finds no conversion of its own to go on with (none, a finished one, one
// undone, the other program's) writes it. A run that goes on with its own
// conversion stopped part-way writes "Program:" instead; both are followed
// by the run's start time. (Records written before the Conversion line
// began each conversion with a Program line: one of another program, or
// after an undone conversion, begins a new conversion; one of the same
// program goes on with the conversion before it.)
//
// A record-file step's intent line holds the file's size before and the
// size it has when converted. A step is done once its Done line is there.
// A converted record file's done line gives the size of the file put in
// place and the CRC-32C of its bytes (Castagnoli's polynomial, as iSCSI and
// ext4 use it) in eight lower-case hex digits; it vouches for the file only
// while the file still has them. A step a later run finds done (or finishes
// by putting a stopped run's converted file in place) gets the same done
// line, summed then. Older records' done lines may end after the key or
// with "(found done)": such a line says the step is done, and vouches for no
// bytes. A run that ended writes Finished. Each line is on disk before the
// step it announces begins, and a Done line is written only once the step's
// changes are on disk.
//
// Keep names the folder of the game directory where the conversion keeps
// what it replaces or removes, written before the folder is made. Each
// conversion makes a folder of its own, new: OLD07, or where that name is
// taken in any letter case, OLD07_2, OLD07_3, ... A Kept line names each
// file kept there, written (and on disk) before the file goes there: the
// spelling it had in the game directory, its path in the folder (its own
// spelling; in MORE1, MORE2, ... for a second file of the name), its size
// and CRC-32C, and for a record file the size and CRC-32C of the converted
// file that takes its place. The mail step's intent line and its Kept lines
// are written in one append. Renamed files need nothing kept. A conversion
// without a Keep line has nothing to undo.
//
// A Note line says something to the reader and nothing to the programs: a
// record file converted again, and, as a run finishes a conversion that
// keeps old files, where they are and the command that puts them back.
//
// "Owner not kept" holds the facts of a converted file that could not keep
// its owner, group or mode (and, where they were lost too, its ACL and
// extended attributes): never a command. The command that puts them back is
// made from these facts by the program, for its own spelling of the file.
// A line that is not exactly what the program writes is damage.
//
// An undo (--undo) undoes the latest conversion not undone, and adds its
// own lines to the record:
//
//   Undo begun: convert07 0.8.0 2026-12-13T10:02:41Z
//   Undo intent: put back USERS.DAT
//   Undo done: put back USERS.DAT
//   Undo intent: rename back NEWS.DAT NEWS.TXT
//   Undo done: rename back NEWS.DAT NEWS.TXT
//   Undone: 2026-12-13T10:02:42Z
//
// Undone marks that conversion undone. The current conversion, the one a
// run goes on with and an undo undoes, is the latest one not undone; a
// record whose conversions are all undone reads as no record (kNone), so
// that the next run is a first run.
//
// A copy that converted the line ends (FTP in ASCII mode, unzip -a, an
// editor, git) leaves LF alone; such lines are read as well, and the lines a
// later run adds end in CR LF, so one record may hold both. Anything else
// that is not one of these lines (UTF-16, a lone CR, other bytes) makes the
// record damaged: it is never read as no record, nor added to. The one file
// without a whole line that counts as no record yet is what a run's first
// write leaves when cut off: nothing, or the start of the heading followed
// by zeros where the rest was not yet on disk.
//
// A cut-off last line (a power cut while it was written) has no line end and
// is ignored. The next run marks it with a line of its own,
//   Torn: the line above was cut off and is ignored
// so that it is ignored for good.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos_file.h"

inline constexpr std::string_view kConversionRecordName = "CONVERT.LOG";
inline constexpr std::string_view kConversionRecordHeading = "Vantrel conversion record";

// An extended attribute a converted file lost: its name ("user.origin")
// and the old file's value, or `remove` where the converted file has one the
// old file lacked.
using LostAttribute = DosLostAttribute;

// A converted file that could not keep its owner, group or mode, as the
// record names it: the facts, from which RepairCommand makes the command.
struct RecordedOwner {
  std::string file;        // as spelled on disk: "USERS.DAT"
  DosOwnerAndMode wanted;  // the old file's owner, group and mode
  // Where those were lost too: the old file's access ACL as setfacl writes
  // it ("u::rw-,g::r--,o::---"; empty: kept), and the extended attributes.
  std::string acl;
  std::vector<LostAttribute> attributes;
};

// A step's Intent or Done line, read: its key and what the line gives
// after it.
struct RecordedStep {
  std::string key;  // "convert USERS.DAT", "rename NEWS.TXT NEWS.DAT", "delete PLAYER*.MIL"
  // A record file's intent: its size before the step and when converted.
  bool sizes_known = false;
  int64_t size_before = 0;
  int64_t size_after = 0;
  // A deletion's intent: the names it takes away.
  std::vector<std::string> names;
  // A record file's done line: the size and CRC-32C of the file it left.
  bool checksum_known = false;
  int64_t size = 0;
  uint32_t checksum = 0;
  // A record file's done line that left the file as it was ("left: in the
  // 0.08 format already").
  bool left = false;
};

// A file the conversion kept in its folder, as its Kept line names it.
struct KeptFile {
  std::string original;  // its spelling in the game directory: "USERS.DAT", "player1.mil"
  std::string kept;      // its path in the kept folder: "OLD07/USERS.DAT"
  int64_t size = 0;
  uint32_t checksum = 0;
  // A record file: the converted file that takes its place.
  bool converted_known = false;
  int64_t converted_size = 0;
  uint32_t converted_checksum = 0;
};

enum class RecordState : uint8_t {
  kNone,        // no record (or one that holds no whole line yet, or only undone
                // conversions): the files decide
  kUnreadable,  // there is an entry of the name, but it cannot be read
  kDamaged,     // it is not a conversion record as the programs write it
  kPartWay,     // the current conversion began and has not finished
  kFinished,    // the current conversion ended with every step done
};

// One conversion of the record, from its Conversion (or Program) line to
// the next conversion's.
struct Conversion {
  RecordState state = RecordState::kPartWay;  // kPartWay or kFinished
  std::string program;                        // its program: "convert07"
  std::string version;                        // the last run's version: "0.8.0"
  std::string started;                        // when it began
  std::string finished;                       // when its last run ended (kFinished)
  std::string kept_folder;                    // the Keep line's folder: "OLD07"; empty: none
  // Its steps' Intent and Done lines, in order.
  std::vector<RecordedStep> intents;
  std::vector<RecordedStep> done;
  std::vector<KeptFile> kept;         // each kept path's last Kept line, in order
  std::vector<RecordedOwner> owners;  // each file's last entry
  std::vector<std::string> notes;
  // An undo of it has begun, and the texts of its intent and done lines.
  bool undo_begun = false;
  std::vector<std::string> undo_intents;
  std::vector<std::string> undo_done;
  bool undone = false;  // the undo ended: Undone
};

struct ConversionRecord {
  RecordState state = RecordState::kNone;
  DosResult open_code;       // kUnreadable: why
  int64_t damaged_line = 0;  // kDamaged: the first line that is not understood
  bool torn_tail = false;    // the file ends in a cut-off line
  bool has_lines = false;    // it holds the heading: a run adds to it without one
  std::vector<Conversion> conversions;
  // The current conversion: the latest not undone; -1 when there is none.
  int current = -1;
  // There is no current conversion and the latest one is undone.
  bool undone = false;

  // The current conversion; an empty one (no program) when there is none.
  const Conversion& Current() const;
};

// Reads the record in the current directory, changing nothing. Where
// CONVERT.LOG is missing and CONVERT.TMP holds a record (a cut between the
// halves of the record's replacement on FAT), that record is read.
// `directory`: the game directory as the look read it, where the names are
// found (dos_file.h).
ConversionRecord ReadConversionRecord(const DosDirectorySnapshot* directory = nullptr);

// Gives a record that is only under CONVERT.TMP (as ReadConversionRecord
// reads it) the name CONVERT.LOG, and flushes the directory; beside the
// record, a CONVERT.TMP that holds the record's bytes and more, or a part
// of them (the record's replacement cut before the old record's removal,
// whose lines were never reported written), is removed. Nothing else is ever renamed or
// deleted. Returns 0 or the code of the failing call.
DosResult PutReplacedRecordInPlace();

// Reads a record from its bytes (what ReadConversionRecord does after the
// read).
ConversionRecord ParseConversionRecord(std::string_view bytes);

// The time written in the record: the moment of the call in UTC, or the
// moment SOURCE_DATE_EPOCH gives (seconds since 1970) when it is set, as
// reproducible builds do: "2026-12-13T09:46:06Z".
std::string ConversionRecordTime();

// The program's version as the record names it: "0.8.0".
std::string_view ConverterVersion();

// Begins a run's part of the record: a record only under CONVERT.TMP put in
// place (PutReplacedRecordInPlace), the marker of a cut-off last line, the
// heading when the record has no line yet, then a Conversion line (a new
// conversion) or a Program line (going on with the current one) and the
// start time. Returns 0 or the code of the failing write.
DosResult BeginConversionRecord(const ConversionRecord& record, std::string_view program,
                                bool new_conversion);

// Begins an undo's part of the record: a record only under CONVERT.TMP put
// in place (PutReplacedRecordInPlace), the marker of a cut-off last line,
// then the Undo begun line. 0 or the code of the failing call.
DosResult BeginUndoRecord(const ConversionRecord& record, std::string_view program);

// Every line the programs write, built here and nowhere else.
std::string KeepLine(std::string_view folder);
std::string IntentLine(std::string_view key);
// "Intent: convert USERS.DAT 14592 -> 15312"
std::string RecordFileIntentLine(std::string_view key, int64_t size_before, int64_t size_after);
// "Intent: delete PLAYER*.MIL: PLAYER1.MIL PLAYER2.MIL"
std::string NumberedFilesIntentLine(std::string_view key, const std::vector<std::string>& names);
std::string KeptLine(const KeptFile& file);
std::string DoneLine(std::string_view key);
// "Done: convert USERS.DAT 15312 bytes, CRC-32C 5d1c3a0f", from the size and
// CRC-32C of the file put in place.
std::string RecordFileDoneLine(std::string_view key, int64_t size, uint32_t checksum);
// "Done: convert NPCS.DAT (left: in the 0.08 format already)"
std::string LeftDoneLine(std::string_view key);
std::string NoteLine(std::string_view text);
// "Note: the old files are kept in OLD07; convert07 --undo puts them back":
// the way back, written as a run finishes a conversion that keeps old files.
std::string WayBackNoteLine(std::string_view folder, std::string_view program);
std::string FinishedLine();
std::string OwnerNotKeptLine(const RecordedOwner& owner);
std::string UndoIntentLine(std::string_view key);
std::string UndoDoneLine(std::string_view key);
std::string UndoneLine();

// Appends lines (CR LF added to each) in one write, and has them on disk.
// 0 or the failing code. The record is only ever added to at its end (an
// append-only record takes the lines); one the program creates is writable
// by its owner whatever the umask.
DosResult AppendRecordLines(std::span<const std::string> lines);
DosResult AppendRecordLine(std::string_view line);

// The code a run would stop with at its first record line, changing
// nothing (for --check): 0 when the record can be written or created; 5
// when it is there and may not be added to (read-only, immutable, a link, a
// directory; on Windows held open by another program), or may not be
// created (the directory may not be written). `directory` as for
// ReadConversionRecord.
DosResult ConversionRecordWriteCode(const DosDirectorySnapshot* directory = nullptr);

// A record line not written (`code`, what its append returned) is stored as
// the run's pending error, like any file error, and the run or the undo
// then leaves every later change out; true when the line went through.
bool RecordWriteOkOrStore(PendingFileError& errors, const DosResult& code);

// The command that gives the file under `name` (the program's own spelling
// of one of its record files) what the owner line says it lost: chown and
// chmod, setfacl for the ACL, setfattr for each extended attribute.
std::string RepairCommand(const RecordedOwner& owner, std::string_view name);

// Whether the file holds what its owner line wanted now (a missing file
// counts as put right: nothing is left to put back). Only the owner, group
// and mode are compared; ACLs and extended attributes are not looked at
// again.
bool OwnerPutRight(const RecordedOwner& owner);

// What the record says a record-file step left under the file's name: the
// size after the step, from the step's last done line where it gives one,
// else from its last intent line; and the checksum, from the done line only.
// A file whose size (or, where known, CRC-32C) differs no longer matches the
// record: judge it as if there were no record.
struct RecordedFile {
  bool size_known = false;
  int64_t size_after = 0;
  bool checksum_known = false;
  uint32_t checksum = 0;
};
RecordedFile RecordedFileAfter(const Conversion& conversion, std::string_view key);

// Whether two keys (or names) are the same, their letters in any case (as
// the game's file names are matched, and as earlier records spelled a
// silent rename's names in capitals).
bool SameKey(std::string_view a, std::string_view b);
// The last of the lines that is the step's; nullptr when none is.
const RecordedStep* LastStepLine(const std::vector<RecordedStep>& lines, std::string_view key);
bool HoldsStep(const std::vector<RecordedStep>& lines, std::string_view key);
// The last Kept line of the file of that spelling in the game directory
// (any letter case); nullptr when none.
const KeptFile* KeptLineOf(const Conversion& conversion, std::string_view original);
