// The rewrite of a record file into a new record layout, and rename by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_record.h"
#include "dos_file.h"
#include "exit_codes.h"
#include "record_layout.h"

// The largest record any layout has, in bytes.
inline constexpr uint16_t kMaxRecordSize = 1276;

// Builds one complete new record from one old record. The new record arrives
// zeroed; `random` is the run's generator, drawn from in record order.
using RecordMapping = void (*)(const uint8_t* old_record, uint8_t* new_record,
                               ProgramRandom& random);

// The folders inside the kept folder (MORE1, MORE2, ...) that take a file
// whose name the kept folder holds already with other bytes.
inline constexpr std::string_view kMoreFolder = "MORE";

// One record file of a program, as its table of steps lists it; the
// progress text is what the run shows while it is converted.
struct RecordFileUse {
  bool line_before;  // a line holding one space before the progress text
  std::string_view progress_text;
  std::string_view data_name;   // the file converted, e.g. "users.dat"
  std::string_view temp_name;   // e.g. "users.tmp"
  std::string_view final_name;  // e.g. "Users.dat", when no data file existed
  uint16_t old_size;
  uint16_t new_size;
  RecordMapping mapping;
};

// What came of a conversion: whether the converted file took the data
// file's place, under which spelling; its size and the CRC-32C of its bytes,
// summed while the temporary file was written (no read more; 0 unless it
// took the place); and, when it could not keep the old file's owner, group,
// mode, ACL and extended attributes, the command that gives them back
// (empty: it kept them).
struct RecordFileResult {
  bool replaced = false;
  std::string spelling;
  int64_t size = 0;
  uint32_t checksum = 0;
  std::string repair;
  DosCarriedLoss loss;  // the same as facts
};

// Converts every record of the data file through the temporary file and puts
// the converted file in the data file's place, the mapping drawing from the
// run's `random`. Failures are stored in the pending file error; the data
// file is never lost or left incomplete.
//
// Which code the run reports. Every failing step stores its code and the
// last one stored wins. The steps store in this order, each only when it
// fails:
//   1. open of the data file;
//   2. create of the temporary file (when it fails, nothing follows: the
//      data file is closed and the call ends);
//   3. size of the data file (a size that cannot be taken ends the
//      conversion, like a failing read);
//   4. the first failing read of the data file or write of the temporary
//      file (the conversion stops there);
//   5. the owner check of the temporary file (a look-up that fails, not a
//      differing owner: that comes back in the result's repair);
//   6. flush of the temporary file;
//   7. close of the data file, then close of the temporary file;
//   8. only when steps 3 to 7 went through: the data file's code once more
//      (2 when it is missing, then the rename of the temporary file to the
//      final name and the directory flush; 5 when it may not be deleted; its
//      open code when it exists but was never opened), else the replacement
//      of the data file and the directory flush.
// An incomplete temporary file is removed and stores nothing more.
// A data file that is missing while a regular file stands under the
// temporary name is the one exception to the order above: the run was cut
// off between the removal of the data file and the rename of the finished
// temporary file, and the temporary file may hold the only copy of the
// records. Only the open's 2 is stored; neither name is created, emptied or
// renamed.
//
// With a kept folder ("OLD07"), the data file's old bytes stay in the folder
// under their own spelling, without a copy: where the file system has hard
// links the old file gets a second name in the folder before the
// replacement (the replacement leaves its data under that name alone); on
// FAT and exFAT the old file moves into the folder and then the new one
// takes its name. Between those two moves the data file's name is missing
// and the complete temporary file waits: a run that goes on with the
// conversion puts it in place. The codes stored are those of the link or
// the moves ("link of users.dat", "rename of users.dat", "rename of
// users.tmp").
//
// Before the old file goes into the folder, `before_keep` is given its Kept
// line's facts (its spelling, its path in the folder, its size and CRC-32C,
// summed while it was read, the bytes past the last whole record included,
// and the converted file's) and must have them on disk (the record); a code
// other than 0 stops the step there, the data file as it was (the caller
// stores it). Where the folder holds a file of that spelling that is not
// the data file, the old file goes into the folder's MORE1, MORE2, ...
// Every act in the kept folder goes through its handle (dos_file.h, folders
// held open).
//
// What the conversion trusts of the directory. The data file it opens must
// be the file the run's look judged (`seen`: its device and inode), else
// the step stops there ("open of", not the file the run looked at). The
// converted records are written into a file without a name where the file
// system offers one (DosCreateUnnamed), which gets the temporary name only
// once it is complete and flushed; after each rename of it, the name must
// lead to it (else "rename of" the temporary name: a file this run did not
// write). And the data file must not have been written to while it was
// converted: its size, modification and change time on the open handle
// are compared with those it had when its records were counted, before the
// old file is kept and again just before the replacement (after the
// keeping link, without the change time the link moves); else nothing is
// replaced and 100 is stored ("read of", changed while it was converted).
using BeforeKeep = std::function<DosResult(const KeptFile& file)>;
struct RecordFileKeeping {
  const DosFolder* kept = nullptr;  // the kept folder; nullptr: nothing is kept
  BeforeKeep before_keep;
  std::optional<DosFileIdentity> seen;  // the file the look judged; none: not known
};
RecordFileResult ConvertRecordFile(PendingFileError& errors, ProgramRandom& random,
                                   const RecordFileUse& use, const RecordFileKeeping& keeping = {});

// The CRC-32C (Castagnoli: reflected, polynomial 0x82F63B78, as iSCSI and
// ext4 use it) of `size` bytes after the sum of the bytes before them:
// Crc32c(0, ...) begins a sum, and Crc32c(Crc32c(0, a, n), b, m) is the sum
// of a then b. Through the processor's instruction where there is one
// (x86-64 with SSE 4.2), else by tables; Crc32cByTables always by tables.
uint32_t Crc32c(uint32_t crc, const uint8_t* bytes, size_t size);
uint32_t Crc32cByTables(uint32_t crc, const uint8_t* bytes, size_t size);

// The size and CRC-32C of the named file as it is on disk, read once
// through and changed in nothing (to hold against a record's done line). 0,
// or the code of the failing open or read.
DosResult FileSizeAndChecksum(std::string_view name, int64_t& size, uint32_t& checksum);
// The same for an entry of a folder held open; `listing`: the folder as a
// look read it (DosFindEntryIn).
DosResult FileSizeAndChecksumIn(const DosFolder& folder, std::string_view name, int64_t& size,
                                uint32_t& checksum, const DosDirectorySnapshot* listing = nullptr);

// Whether the two named files hold the same bytes, compared in full; false
// also when either cannot be read.
bool SameFileBytes(std::string_view a, std::string_view b);
bool SameFileBytesIn(const DosFolder& a_in, std::string_view a, const DosFolder& b_in,
                     std::string_view b);

// The spelling a rename gives: the letters of the new name take the case
// of the letters at the same places in the old spelling (NEWS.TXT gives
// NEWS.DAT, comments.dat gives comments.txt).
std::string RenamedSpelling(std::string_view old_spelling, std::string_view new_name);

// Gives a file a new name without opening it; never replaces an existing
// file. Failures are stored in the pending file error (2: no such file, 5: the new
// name exists).
void RenameFileByName(PendingFileError& errors, std::string_view current_name,
                      std::string_view new_name);

// Deletes the file of that name where there is one; nothing when there is
// none. A search that breaks off says nothing of the name: it is stored
// (search of) and the file is left, as is a file that may not be deleted
// (delete of).
void DeleteFileByName(PendingFileError& errors, std::string_view name);

// A rename that must not replace is made, where the file system cannot
// refuse a replacement itself, of a link under the new name and the removal
// of the old one (dos_file.h, DosRename). One cut between the two leaves
// both names holding the same file. Whether the two names are there with
// the same bytes (one file under two names, or two copies: either way the
// old name holds no bytes of its own).
// Names of the game directory, or of folders held open (the undo's moves
// between the kept folder and the game directory are cut so too).
bool BothNamesHoldTheFile(std::string_view old_name, std::string_view new_name);
bool BothNamesHoldTheFile(const DosFolder& old_in, std::string_view old_name,
                          const DosFolder& new_in, std::string_view new_name);
// Finishes such a rename: where both names hold the same bytes, the old name
// goes and the directory that held it is flushed; true when it went, or was
// gone already. Failures are stored (delete of, flush of); false then, and
// also when the names hold different bytes (nothing is removed).
bool FinishCutRename(PendingFileError& errors, std::string_view old_name,
                     std::string_view new_name);
bool FinishCutRename(PendingFileError& errors, const DosFolder& old_in, std::string_view old_name,
                     const DosFolder& new_in, std::string_view new_name);
