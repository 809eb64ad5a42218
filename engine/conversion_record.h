// The record of the conversion: CONVERT.LOG in the game directory, a small
// text file that says which program converted the directory, when, and how
// far each step of the run came. The record files carry no version mark; the
// record is what lets a later run tell a converted directory from an old one
// whatever the files hold.
//
// The record is ASCII, one line per entry, every line ended by CR LF:
//
//   Vantrel conversion record
//   Program: convert07 0.8.0
//   Started: 2026-12-13T09:46:06Z
//   Keep: OLD07
//   Intent: convert USERS.DAT 14592 -> 15312
//   Done: convert USERS.DAT 15312 bytes, CRC-32C 5d1c3a0f
//   Done: convert NPCS.DAT (left: in the 0.08 format already)
//   Intent: rename NEWS.TXT NEWS.DAT
//   Done: rename NEWS.TXT NEWS.DAT
//   Intent: delete PLAYER*.MIL: PLAYER1.MIL PLAYER2.MIL
//   Done: delete PLAYER*.MIL
//   Owner not kept: USERS.DAT wanted 1000:100 0640; put back with: chown ...
//   Note: USERS.DAT holds 0.07 records again: converted again
//   Finished: 2026-12-13T09:46:07Z
//
// Every run that goes ahead adds a Program and a Started line; the heading
// is the first line of the file. A record-file step's intent line holds the
// file's size before and the size it has when converted. A step is done
// once its Done line is there. A converted record file's done line gives
// the size of the file put in place and the CRC-32C of its bytes
// (Castagnoli's polynomial, as iSCSI and ext4 use it) in eight lower-case
// hex digits; it vouches for the file only while the file still has them.
// Older records' done lines end after the key, and still count. A run that
// ended writes Finished. Each line is on disk before the step it announces
// begins, and a Done line is written only once the step's changes are on
// disk.
//
// Keep names the folder of the game directory where the run keeps what it
// replaces or removes, written before the folder is made: each converted
// record file's old file under its own spelling (OLD07/users.dat), and the
// numbered files a deletion step names, moved there instead of deleted.
// Renamed files need nothing kept. A record without a Keep line (one
// written before the folder was kept) has nothing to undo.
//
// An undo (--undo) adds its own lines to the record of the conversion it
// undoes:
//
//   Undo begun: convert07 0.8.0 2026-12-13T10:02:41Z
//   Undo intent: put back USERS.DAT
//   Undo done: put back USERS.DAT
//   Undo intent: rename back NEWS.DAT NEWS.TXT
//   Undo done: rename back NEWS.DAT NEWS.TXT
//   Undone: 2026-12-13T10:02:42Z
//
// Undone ends the record of that conversion: what follows is read as a new
// record (a later run begins with its Program line, without a heading), and
// a record that ends there is read as no record at all, so that the next
// run is a first run.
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
#include <string>
#include <string_view>
#include <vector>

#include "dos_file.h"

inline constexpr std::string_view kConversionRecordName = "CONVERT.LOG";
inline constexpr std::string_view kConversionRecordHeading = "Vantrel conversion record";

// A converted file that could not keep its owner, group or mode, as the
// record names it.
struct RecordedOwner {
  std::string file;        // as spelled on disk: "USERS.DAT"
  DosOwnerAndMode wanted;  // the old file's owner, group and mode
  std::string repair;      // the command that puts them back
};

enum class RecordState : uint8_t {
  kNone,        // no record (or one that holds no whole line yet): the files decide
  kUnreadable,  // there is an entry of the name, but it cannot be read
  kDamaged,     // it is not a conversion record as the programs write it
  kPartWay,     // a run began and has not finished
  kFinished,    // the last run ended with every step done
};

struct ConversionRecord {
  RecordState state = RecordState::kNone;
  uint16_t open_code = 0;    // kUnreadable: why
  int64_t damaged_line = 0;  // kDamaged: the first line that is not understood
  bool torn_tail = false;    // the file ends in a cut-off line
  std::string program;       // the last run's program: "convert07"
  std::string version;       // and its version: "0.8.0"
  std::string started;       // when the program's conversion began
  std::string finished;      // kFinished: when it ended
  // The texts after "Intent: " and "Done: " of the program's runs, in order.
  std::vector<std::string> intents;
  std::vector<std::string> done;
  std::vector<RecordedOwner> owners;  // each file's last entry
  std::string kept_folder;            // the Keep line's folder: "OLD07"; empty: none
  // An undo of this conversion has begun (and not ended: Undone resets the
  // record), and the texts of its intent and done lines.
  bool undo_begun = false;
  std::vector<std::string> undo_intents;
  std::vector<std::string> undo_done;
  // The record holds lines, the last of them Undone: it is read as no record
  // (kNone), and a run adds to it without a heading.
  bool undone = false;
};

// Reads the record in the current directory, changing nothing. Where
// CONVERT.LOG is missing and CONVERT.TMP holds a record (a cut between the
// halves of the record's replacement on FAT), that record is read.
ConversionRecord ReadConversionRecord();

// Gives a record that is only under CONVERT.TMP (as ReadConversionRecord
// reads it) the name CONVERT.LOG, and flushes the directory; nothing else is
// ever renamed or deleted. Returns 0 or the code of the failing call.
uint16_t PutReplacedRecordInPlace();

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
// heading when the record has no line yet, the program with its version and
// the start time. Returns 0 or the code of the failing write.
uint16_t BeginConversionRecord(const ConversionRecord& record, std::string_view program);

// The record's lines for the kept folder and an undo.
std::string KeepLine(std::string_view folder);
std::string UndoIntentLine(std::string_view key);
std::string UndoDoneLine(std::string_view key);
std::string UndoneLine();

// Begins an undo's part of the record: a record only under CONVERT.TMP put
// in place (PutReplacedRecordInPlace), the marker of a cut-off last line,
// then the Undo begun line. 0 or the code of the failing call.
uint16_t BeginUndoRecord(const ConversionRecord& record, std::string_view program);

// Appends one line (CR LF added) and has it on disk. 0 or the failing code.
// The record is only ever added to at its end (an append-only record takes
// the lines); one the program creates is writable by its owner whatever
// the umask.
uint16_t AppendRecordLine(std::string_view line);

// The code a run would stop with at its first record line, changing
// nothing (for --check): 0 when the record can be written or created; 5
// when it is there and may not be added to (read-only, immutable, a link, a
// directory; on Windows held open by another program), or may not be
// created (the directory may not be written).
uint16_t ConversionRecordWriteCode();

// The record's line for a file that could not keep its owner, and a test of
// whether that file holds what it wanted now (a missing file counts as put
// right: nothing is left to put back). Only the owner, group and mode are
// compared; ACLs and extended attributes are not looked at again.
std::string OwnerNotKeptLine(const RecordedOwner& owner);
bool OwnerPutRight(const RecordedOwner& owner);

// The done line of a converted record file: "Done: convert USERS.DAT 15312
// bytes, CRC-32C 5d1c3a0f", from the size and CRC-32C of the file put in
// place (ConvertRecordFile gives both).
std::string RecordFileDoneLine(std::string_view key, int64_t size, uint32_t checksum);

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
RecordedFile RecordedFileAfter(const ConversionRecord& record, std::string_view key);

// Whether a record line names the step: the text is the step's key (its
// letters in any case), alone or followed by a space or a colon ("convert USERS.DAT 14592 -> 15312"
// for "convert USERS.DAT").
bool LineNamesStep(std::string_view text, std::string_view key);
