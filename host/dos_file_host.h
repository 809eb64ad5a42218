// The host part of the file layer: what the portable part (dos_file.cpp)
// needs from the host's file system. The host parts (*_posix.cpp,
// *_windows.cpp) define these, together with the rest of dos_file.h that is
// not in dos_file.cpp, and DosErrorCode with the host's table of error
// codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos_file.h"
#include "file_error.h"

// The characters that end a directory part of a name.
#ifdef _WIN32
inline constexpr std::string_view kDosDirectorySeparators = "/\\";
#else
inline constexpr std::string_view kDosDirectorySeparators = "/";
#endif

// One row of a host's error table: a host error number, its code for each
// kind of operation, and the condition it stands for.
struct DosErrorCodeRow {
  int host_error;
  uint16_t naming;
  uint16_t reading;
  uint16_t writing;
  FileCondition condition;
};

// Looks the host error up in the table; an error not in it gets the row
// `others`: the row's code for the context, with the row's condition.
DosResult DosCodeFromTable(std::span<const DosErrorCodeRow> table, const DosErrorCodeRow& others,
                           int host_error, DosErrorContext context);

// Whether two names are the same without regard to ASCII letter case.
bool DosSameNameIgnoringCase(std::string_view a, std::string_view b);

// The directory that holds the named entry ("." for a bare name).
std::string DosDirectoryOf(std::string_view name);

// --- Host primitives on names already resolved -----------------------------

// The directory's entries, "." and ".." left out, in any order: those whose
// names match `only` without regard to case, or all of them when `only` is
// empty. 0, or the code of the failing open or read of the directory (2
// when it does not exist).
DosResult DosHostListEntries(const std::string& directory, std::string_view only,
                             std::vector<DosDirectoryEntry>& entries);
// Whether the entry may be deleted: 0, or 5 for a directory or a read-only
// file. A symbolic link is an entry of its own, whatever it points to.
DosResult DosHostCheckDeletable(const std::string& path);
// Whether a new file may take the entry's place (DosCreate removes it
// first): 0 for a link or a file that may be deleted, else 5.
DosResult DosHostCheckReplaceable(const std::string& path);
// Deletes the entry (a link itself, never what it points to).
DosResult DosHostRemove(const std::string& path);
// Renames, never replacing an entry of the new name.
DosResult DosHostRenameNoReplace(const std::string& from, const std::string& to);
// Renames onto an existing entry in one atomic step.
DosResult DosHostReplace(const std::string& from, const std::string& to);

// --- Host primitives on folders held open ------------------------------------
// A folder's entries by their spelling there (names already resolved).

// DosHostListEntries for the folder.
DosResult DosHostListFolder(const DosFolder& folder, std::string_view only,
                            std::vector<DosDirectoryEntry>& entries);
// Opens the folder `spelling` of `in` with DosOpenFolder's checks.
DosResult DosHostOpenFolder(const DosFolder& in, const std::string& spelling, DosFolder& folder);
// Makes the folder `spelling` in `in` with the ways of what the program
// makes (DosCreate), and opens it as DosHostOpenFolder does.
DosResult DosHostMakeFolder(const DosFolder& in, const std::string& spelling, DosFolder& folder);
void DosHostCloseFolder(DosFolder& folder);
DosResult DosHostOpenReadOnlyIn(DosFile& file, const DosFolder& folder,
                                const std::string& spelling);
DosResult DosHostCheckDeletableIn(const DosFolder& folder, const std::string& spelling);
DosResult DosHostRemoveIn(const DosFolder& folder, const std::string& spelling);
DosResult DosHostRemoveFolderIn(const DosFolder& in, const std::string& spelling);
DosResult DosHostLinkInto(const DosFolder& from, const std::string& spelling, const DosFolder& to,
                          const std::string& new_name);
DosResult DosHostRenameNoReplaceInto(const DosFolder& from, const std::string& spelling,
                                     const DosFolder& to, const std::string& new_name);
DosResult DosHostReplaceInto(const DosFolder& from, const std::string& spelling,
                             const DosFolder& to, const std::string& data_spelling);
DosResult DosHostSyncFolder(const DosFolder& folder);
DosResult DosHostIdentityIn(const DosFolder& folder, const std::string& spelling,
                            DosFileIdentity& identity);
DosResult DosHostCheckFolderWritable(const DosFolder& folder);

// --- Host operations on open files -------------------------------------------
// Those of dos_file.h of the same name without "Host".
DosResult DosHostOpenExisting(DosFile& file, std::string_view name);
DosResult DosHostOpenReadOnly(DosFile& file, std::string_view name,
                              const DosDirectorySnapshot* directory);
DosResult DosHostCreate(DosFile& file, std::string_view name);
DosResult DosHostCreateUnnamed(DosFile& file, std::string_view name);
DosResult DosHostGiveName(DosFile& file);
DosResult DosHostReadAt(DosFile& file, int64_t position, void* buffer, size_t size);
DosResult DosHostClose(DosFile& file);
DosResult DosHostRead(DosFile& file, void* buffer, size_t size);
DosResult DosHostWrite(DosFile& file, const void* buffer, size_t size);
DosResult DosHostFileSize(DosFile& file, int64_t& size);
DosResult DosHostFlush(DosFile& file);
DosResult DosHostCopyOwnerAndMode(DosFile& from, DosFile& to, std::string& repair,
                                  DosCarriedLoss& loss);

// --- The run lock's file ---------------------------------------------------------
// The host's part of the lock file (dos_file_run_lock.cpp holds the rest):
// the file CONVERT.LCK of the game directory, never reached through a link.

// This process as its lock file names it: the machine's name, the process
// id and what else tells the process from any other (identity).
DosRunLockOwner DosHostThisRun(std::string_view program, std::string_view since);

// Whose a whole lock file is, and whether its run still runs.
enum class DosLockHolder : uint8_t {
  kRunsHere,   // a process of this machine that runs (or cannot be looked at)
  kElsewhere,  // another machine's
  kEnded,      // this machine's, whose process has ended: stale
};
DosLockHolder DosHostJudgeLockHolder(const DosRunLockOwner& holder);

// What a make of the lock file came to.
enum class DosLockFileMade : uint8_t {
  kMade,         // made with the text and on the disk, directory included
  kExists,       // there is one
  kNotWritable,  // the directory takes no new file from this user (permissions, a
                 // read-only file system, a full disk or quota, a file-size limit):
                 // nothing was left, and the run's first change meets the same refusal
  kFailed,       // anything else: `code` is the failing call's, nothing is left made
};
DosLockFileMade DosHostMakeLockFile(const std::string& text, DosResult& code);

// Reads the lock file: 0 with its bytes (at most kDosLargestLockText of them:
// a larger file is no lock file, and reads as one that is not whole); 2 when
// there is none; 5 for another kind of entry under its name; else the
// failing call's code.
inline constexpr size_t kDosLargestLockText = 1024;
DosResult DosHostReadLockFile(std::string& text);

// Deletes whatever file holds the lock file's name: 0, 2 when there is none,
// else the failing call's code.
DosResult DosHostDeleteLockFile();

// Whether the current directory is on a drive other machines may share.
bool DosHostDirectoryShared();

// The portable part's, for the host parts' DosTakeRunLock and
// DosLookAtRunLock: the lock file taken (`lock.lock_file_made`), or the lock
// held or failed as the lock file found tells; a look that changes nothing.
void DosTakeRunLockFile(DosRunLock& lock, std::string_view program, std::string_view since);
void DosLookAtRunLockFile(DosRunLock& lock);
