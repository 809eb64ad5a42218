// The file layer: DOS file services over the host file system. Every file the
// programs touch goes through here. It gives the programs DOS semantics, on
// Linux and on Windows alike:
//  - names are matched without regard to letter case in their directory;
//  - every operation returns a DosResult (file_error.h): empty on success,
//    else a DOS error code (2, 3, 4, 5) or a run-time I/O code (100 short
//    read, 101 short write, 103 file not open), each with its condition;
//  - a read-only file (on Linux: its owner-write permission is off; on
//    Windows: its read-only attribute is set) is neither opened for writing,
//    deleted nor renamed onto: 5, even for root;
//  - a rename never replaces an existing name (5);
//  - the replacement of a data file by its converted temporary file is
//    durable and atomic;
//  - an open never goes through a link: a file opened is a regular file of
//    that name in its directory (a symbolic link there, on Windows also a
//    junction or another name-surrogate reparse point, is refused: 5);
//  - what the program makes in a directory (a file, a folder) takes its
//    group and its permissions from the directory (see DosCreate).
// None of these functions stores a failure; callers store the failures they
// get in the run's pending file error (file_error.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_error.h"

// DOS and run-time I/O codes.
// Success: DosResult's empty value. Failures are DosResult values with
// their condition; the codes below name what a caller tests for.
inline constexpr DosResult kDosOk{};
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyOpenFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kIoShortRead = 100;
inline constexpr uint16_t kIoShortWrite = 101;
inline constexpr uint16_t kIoFileNotOpen = 103;

// The codes a look-up gives where there is no such entry (2), or no such
// directory (3): the look itself went through.
inline bool DosNoSuchEntry(const DosResult& result) {
  return result == kDosFileNotFound || result == kDosPathNotFound;
}

// An open data or temporary file. A handle that is not open has fd -1. A
// value that owns its handle: moved, never copied; closed when it goes, a
// failure of that close ignored (a file that was written is closed with
// DosClose, whose failure counts).
struct DosFile {
  DosFile() = default;
  ~DosFile();
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  int fd = -1;       // the host's descriptor (on Windows, the handle as HandleToLong gives it)
  std::string path;  // the entry's spelling on disk, directory part included
  // Made by DosCreateUnnamed without a name yet: `path` is the name that
  // DosGiveName gives it.
  bool unnamed = false;
};

// What a directory entry is.
enum DosEntryKind : uint8_t {
  kDosNoEntry,  // nothing (for a link's target: a link that leads nowhere, or a loop)
  kDosRegularFile,
  kDosDirectory,
  kDosSymbolicLink,  // on Windows also a junction or another name-surrogate reparse point
  kDosOtherKind,     // a FIFO, a device, a socket
};

// --- Names -------------------------------------------------------------------
// One look-up, DosListMatches, finds every entry of a name; the others are
// filters over it. A name is an entry name, or a path whose directory part
// (up to the last separator) is used as given. "", "." and ".." name no
// entry.
//
// A look at many names of one directory reads it once (DosReadDirectory)
// and passes that snapshot as `directory` to the look-ups that take one:
// a name of the snapshot's directory is then found in it, by the same rule,
// without another listing; any other name, or every name where the
// snapshot could not be read, is looked up by a listing of its own. Only a
// look that changes nothing passes one: what it finds is what the directory
// held when it was read, and an act looks its names up afresh.

struct DosDirectorySnapshot;

// One entry of a directory, as a listing finds it.
struct DosDirectoryEntry {
  std::string name;  // its spelling in the directory, without a directory part
  // What the entry itself is (a link is a link, whatever it leads to).
  // Linux: the entry's own status (lstat); where it cannot be looked at,
  // the listing's type field, else kDosOtherKind. Windows: what the folder
  // search tells, a reparse point counted as a link; under Wine a Linux
  // symbolic link to a file shows as a file (DosDescribeEntry tells it).
  // Never kDosNoEntry.
  DosEntryKind kind = kDosOtherKind;
  int64_t size = 0;  // a regular file's length in bytes; 0 for any other kind
};

// Every entry of the name's directory whose name matches the name's last
// component without regard to case (hidden, read-only, a link, a directory:
// any kind), in byte order of their names. Returns 0 (matches empty when
// none matches or the name can name no entry); 3 when the directory does not
// exist; another code when the directory could not be opened or read to its
// end (a listing that broke off says nothing of the names it did not reach).
DosResult DosListMatches(std::string_view name, std::vector<DosDirectoryEntry>& matches);

// Searches for an entry of that name, any kind. 0 when there is one; 2
// when the directory was searched in full and holds none, or the name can
// name no entry; 3 when the directory does not exist; another code when the
// search itself failed.
DosResult DosSearchEntry(std::string_view name, const DosDirectorySnapshot* directory = nullptr);

// Finds the entry that the name means: where several entries differ only in
// case, an exact match wins, else the first in byte order. Returns 0 with
// its spelling (directory part included) in path; 2 when the directory has
// no such entry; 3 when the directory does not exist or the name can name
// no entry; another code when the directory could not be searched. Unless
// 0, path is the name as given.
DosResult DosFindEntry(std::string_view name, std::string& path,
                       const DosDirectorySnapshot* directory = nullptr);

// The spelling DosFindEntry finds, or an empty string when it finds none.
std::string DosResolveName(std::string_view name, const DosDirectorySnapshot* directory = nullptr);

// The name as the directory spells it, for a message the operator acts on
// ("chmod u+w OBJECTS.DAT" must name the file there); the name as given
// where no entry holds it or the search fails.
std::string DosSpelledName(std::string_view name);

// Every spelling of the name (directory part included), in byte order: one
// on a case-insensitive file system, more where the directory holds
// "users.dat" and "USERS.DAT" both. Returns 0 (spellings empty when none
// matches or the name can name no entry), or DosListMatches's code.
DosResult DosFindCaseTwins(std::string_view name, std::vector<std::string>& spellings,
                           const DosDirectorySnapshot* directory = nullptr);

// --- A directory read once -----------------------------------------------------
// For a look at many names of one directory: the directory is read once,
// and each name is then found in that snapshot without another look at the
// disk. The snapshot tells what the directory held when it was read; an
// operation on a name still looks the name up itself.

// The entries of one directory, in byte order of their names, "." and ".."
// left out.
struct DosDirectorySnapshot {
  std::string directory;  // as given to DosReadDirectory
  std::vector<DosDirectoryEntry> entries;
  // Read to its end: a name it lacks was not in the directory.
  bool complete = false;
};

// Reads every entry of the directory ("." for the current one) into the
// snapshot. Returns 0; 3 when the directory does not exist; another code
// when it could not be opened or read to its end. Unless 0, the snapshot
// holds no entries and is not complete.
DosResult DosReadDirectory(std::string_view directory, DosDirectorySnapshot& snapshot);

// The entry of the snapshot that an entry name (no directory part) means,
// by DosFindEntry's rule: an exact match wins, else the first in byte order
// of the entries that match without regard to case. nullptr when none does
// (also for "", "." and "..").
const DosDirectoryEntry* DosSnapshotFind(const DosDirectorySnapshot& snapshot,
                                         std::string_view name);

// Every entry of the snapshot that matches the entry name without regard to
// case (all its spellings), in byte order; empty when none does.
std::vector<DosDirectoryEntry> DosSnapshotMatches(const DosDirectorySnapshot& snapshot,
                                                  std::string_view name);

// Opens an existing regular file for reading and writing (deny none). A
// link, a directory or a device of that name is refused (5).
DosResult DosOpenExisting(DosFile& file, std::string_view name);
// Opens an existing regular file for reading only; nothing of it is
// changed, not even its access time where the system allows. A link, a
// directory or a device of that name is refused (5).
DosResult DosOpenReadOnly(DosFile& file, std::string_view name,
                          const DosDirectorySnapshot* directory = nullptr);

// Which file an open handle is: its device and inode (on Windows the
// volume's serial number and the file's index), which no other file has
// while it exists.
struct DosFileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const DosFileIdentity&) const = default;
};
// 0 with the identity, or the code of the failing look (103: not open).
DosResult DosIdentityOf(DosFile& file, DosFileIdentity& identity);

// What tells that an open file was written to, as the handle shows it: its
// size, the time its bytes were last written, and the time of its last
// change of any kind (Linux: st_ctime, which a write, a truncation, a change
// of owner or mode and a new name all move; Windows: its change time).
// Times in nanoseconds (Windows: 100-nanosecond units).
struct DosFileStamp {
  int64_t size = 0;
  int64_t modify_time = 0;
  int64_t change_time = 0;
  bool operator==(const DosFileStamp&) const = default;
};
// 0 with the stamp, or the code of the failing look (103: not open).
DosResult DosStampOf(DosFile& file, DosFileStamp& stamp);

// Whether the name (in the game directory, never followed) leads to the
// file of that identity (DosIdentityOf, taken while the file is held open,
// so that no other file can take its identity): 0 when it does; 5
// (kNotTheRunsFile) when it holds another entry; 2 when it holds none;
// another code when the look failed. (Wine tells a handle's volume only
// while the handle's file is under the name it was opened by: the identity
// is taken before a rename.)
DosResult DosNameLeadsTo(std::string_view name, const DosFileIdentity& file);
// Reads exactly size bytes from the given byte position (100 when fewer are
// there), without moving the file's position.
DosResult DosReadAt(DosFile& file, int64_t position, void* buffer, size_t size);
// Creates a new empty file for reading and writing, or empties an existing
// file of that name. Never writes through a symbolic link: an existing link
// or file of that name is removed and a fresh file is created in its place,
// under the existing entry's spelling. A read-only file or a directory of
// that name is refused (5).
//
// What the program makes in a directory (this file, a record DosAppendDurablyOrRewrite
// begins, a folder DosMakeDirectory makes) takes its ways from the
// directory, on Linux: it belongs to the directory's group (where this
// process may give it that group), and has its owner's read and write (a
// folder: and search), the group's as the directory grants them, the
// others' read (a folder: and search) where the directory grants it, and
// never the others' write. The umask may take away more, except the
// owner's; it cannot add. So what a run as root makes belongs to the
// directory's owner (DosActAsDirectoryOwner) and group, and nothing it makes
// is ever writable for every user. On Windows a new file or folder takes
// the rights the folder gives, as any does.
DosResult DosCreate(DosFile& file, std::string_view name);
// Creates the file that is to be named `name`, with DosCreate's checks and
// ways (an entry of that name is removed first, as DosCreate removes it),
// but where the file system offers it without a name (Linux: O_TMPFILE in
// the name's directory): it gets its name from DosGiveName once it is
// complete, and a run cut off before then leaves nothing under the name.
// Where the file system cannot make a file without a name (FUSE FAT and
// exFAT, sshfs, Windows), it is DosCreate's file under the name at once.
DosResult DosCreateUnnamed(DosFile& file, std::string_view name);
// Gives a file DosCreateUnnamed made its name (file.path), never replacing
// an entry of that name (5, the name exists); 0 at once for a file that has
// a name.
DosResult DosGiveName(DosFile& file);

// A temporary file that is to take a name, as a lock file does: made by
// Create (DosCreateUnnamed), written through file(), then either committed
// (it stays under the name it has been given, DosGiveName or a rename, and
// is closed) or discarded (closed, and the name it has removed; a file
// without a name goes with its close). Discarded when it goes without a
// commit, so that no path of its writer has to close and delete it by hand.
class DosReplacementFile {
 public:
  DosReplacementFile() = default;
  ~DosReplacementFile();
  DosReplacementFile(const DosReplacementFile&) = delete;
  DosReplacementFile& operator=(const DosReplacementFile&) = delete;

  // DosCreateUnnamed: the file that is to be named `name`.
  DosResult Create(std::string_view name);
  DosFile& file() { return file_; }
  // Keeps the file under the name it has and closes it: the close's
  // failure. Nothing where it is committed or discarded already.
  DosResult Commit();
  // Closes the file and removes the name it has (a failure of either
  // ignored: it holds nothing anyone needs). Nothing where it is committed
  // or discarded already.
  void Discard();

 private:
  DosFile file_;
  bool settled_ = true;  // committed, discarded, or never made
};
DosResult DosClose(DosFile& file);
// Reads exactly size bytes (100 when fewer are there).
DosResult DosRead(DosFile& file, void* buffer, size_t size);
// Writes exactly size bytes (101 when fewer are stored).
DosResult DosWrite(DosFile& file, const void* buffer, size_t size);
DosResult DosFileSize(DosFile& file, int64_t& size);
// Flushes the file's content to stable storage.
DosResult DosFlush(DosFile& file);
// Gives the file `to` what the file `from` carries, as far as the system
// allows, so that a file that takes another's place stays usable by whoever
// used the old one: owner and group (another owner needs root), then every
// extended attribute this process may read and set (user.*, the ACL in
// system.posix_acl_access, security.* where permitted; an attribute `to`
// has and `from` lacks, such as an ACL inherited from the directory, is
// removed), then the permission bits with set-uid, set-gid and sticky, last
// because a change of owner clears set-uid. On Windows: the hidden, system
// and archive attributes; the rights stay those the folder gives its new
// files, and nothing is ever reported.
// The calls are not trusted: what `to` holds afterwards is compared with
// `from`. Returns 0, or the code of a failing look-up of either file (its
// status or its attributes).
// `repair` is emptied when `to` holds all of it (also on a file system that
// gives every file the same owner and mode and keeps no attributes, as FAT
// does); otherwise it is the shell command, parts joined by "; ", that gives
// the file under `from`'s name what it lost: "chown U:G NAME; chmod MODE
// NAME", "setfacl --set ACL NAME", "setfattr -n ATTR -v 0xHEX NAME",
// "setfattr -x ATTR NAME".
// `loss`, where given, gets the same as facts: the old file's owner, group
// and mode, and where they were lost too its access ACL (as setfacl writes
// it) and the extended attributes to set or remove; `lost` false where
// `repair` is empty.
struct DosLostAttribute {
  std::string name;
  bool remove = false;  // `to` has it and `from` has not
  std::string value;    // `from`'s value, byte for byte
};
struct DosCarriedLoss {
  bool lost = false;
  int64_t owner = 0;
  int64_t group = 0;
  uint32_t mode = 0;
  std::string acl;
  std::vector<DosLostAttribute> attributes;
};
DosResult DosCopyOwnerAndMode(DosFile& from, DosFile& to, std::string& repair,
                              DosCarriedLoss* loss = nullptr);

// Hints for a long sequential pass; they change no content and report
// nothing. DosStartFlush starts writing what was written so far to the disk
// without waiting, so that the disk works while the program computes and the
// final DosFlush has little left to do. DosForgetReadPart lets the system
// drop its cached copy of the part of the file already read.
void DosStartFlush(DosFile& file);
void DosForgetReadPart(DosFile& file);

DosResult DosDelete(std::string_view name);
// Renames; never replaces an existing entry of the new name (in any case).
DosResult DosRename(std::string_view old_name, std::string_view new_name);

// The way a failing host call is counted: the same host error means one
// thing for a read, another for a write (a full disk is 101 there).
enum DosErrorContext : uint8_t {
  kDosNaming,   // open, create, close, size, delete, rename, directory search
  kDosReading,  // read
  kDosWriting,  // write, flush
};
// The DOS or run-time I/O code for a host error number (errno on Linux,
// GetLastError() on Windows).
DosResult DosErrorCode(int host_error, DosErrorContext context);

// The code DosDelete would give for the name, without deleting anything:
// 0 when the entry exists and may be deleted, 2 or 3 when it is missing,
// 5 when it is read-only, append-only or immutable, or a directory.
DosResult DosCheckDelete(std::string_view name, const DosDirectorySnapshot* directory = nullptr);

// The code DosCreate would give for the name, without changing anything:
// 0 when there is no entry of that name or the entry may be replaced by the
// new file (a file that is neither read-only nor append-only, or a link);
// 5 for anything else (a directory, a FIFO, a device, a protected file).
// Whether the directory may be written is DosCheckDirectoryWritable's.
DosResult DosCheckCreate(std::string_view name, const DosDirectorySnapshot* directory = nullptr);

// Beyond DosCheckDelete's read-only test: 0 when the existing file may be
// opened for reading and writing as DosOpenExisting opens it, 5 when its
// permissions keep this user from it (another user's file with the owner's
// write bit on). Where the host cannot tell beforehand (Windows), 0.
DosResult DosCheckWriteAccess(std::string_view name,
                              const DosDirectorySnapshot* directory = nullptr);

// Whether a file that takes the named file's place could be given its owner
// and group (DosCopyOwnerAndMode): true for root, and for a user who owns
// the file and belongs to its group; false for another user's file. Also
// true when the file cannot be looked at (the run reports that itself) and
// where the host keeps no owner (Windows).
bool DosOwnerWouldBeKept(std::string_view name, const DosDirectorySnapshot* directory = nullptr);

// The room for new files in the directory that holds the named entry: the
// bytes free on its file system to a user who is not root (the blocks kept
// back for root are not counted, whoever runs), and the largest file this
// program may write (a file-size limit, as `ulimit -f` sets it). -1 for
// either where it is unknown or there is no limit.
void DosRoomForNewFiles(std::string_view name, int64_t& free_bytes, int64_t& largest_file);

// The code a creation, rename or delete in the directory that holds the
// named entry would meet from the directory itself, without changing
// anything: 0 when entries may be made and removed there, 5 when the
// directory may not be written (its permissions, a read-only file system).
// Where the host cannot tell beforehand (Windows), 0.
DosResult DosCheckDirectoryWritable(std::string_view name);

// Puts the finished temporary file in the place of the data file in one
// atomic step: at every instant the data file's name holds either the old
// file or the new one. The data file must exist and may be deleted (else 2,
// 3 or 5, and nothing changes). The data file's spelling is kept. The
// directory is flushed afterwards. Flush the temporary file first.
DosResult DosReplace(std::string_view temp_name, std::string_view data_name);

// Flushes the directory that holds the named entry to stable storage, so
// that a rename or replacement in it is durable. A file system that cannot
// flush a directory (it says the operation is invalid or not supported)
// counts as flushed.
DosResult DosSyncDirectory(std::string_view name);

// Appends text to the named file, creating the file when there is none, and
// has it on stable storage before returning: the file's data are flushed
// (fdatasync; on Windows FlushFileBuffers) and, for a file it created, its
// directory too. Never writes through a symbolic link, into a directory, a
// read-only file or a file with more than one name (hard links: another
// name could be anywhere on the file system) (5). A file it creates has its
// directory's ways (see DosCreate). Returns 0 or the code of the failing
// call. Where the file system refuses to extend the file (FUSE FAT, a file
// smaller than one cluster), the whole file is written anew, with the text
// after its old bytes, under NAME.TMP ("CONVERT.LOG" gives "CONVERT.TMP"),
// flushed, and put in the name's place (DosReplace); a failure on the way
// leaves NAME.TMP as far as it got.
DosResult DosAppendDurablyOrRewrite(std::string_view name, std::string_view text);

// The code DosAppendDurablyOrRewrite would meet for the name, changing nothing: 0
// when there is no entry and the directory may be written, or the entry is
// a regular file this user may add to (an append-only one included); 5 for
// a read-only, immutable or another user's file, a file with more than one
// name, a link, a directory or another kind of entry; on Windows also the code of a file another
// program holds open without sharing it (found by opening it for appending
// and closing it at once, nothing written). Where the host cannot tell
// beforehand, 0.
DosResult DosCheckAppend(std::string_view name, const DosDirectorySnapshot* directory = nullptr);

// The owner, group and permission bits (set-id and sticky bits included) of
// the named file, as numbers. `known` is false where the host keeps no owner
// or mode (Windows); then 0 is returned and the numbers are 0.
struct DosOwnerAndMode {
  bool known = false;
  int64_t owner = 0;
  int64_t group = 0;
  uint32_t mode = 0;  // the bits chmod sets: 07777 at most
};
DosResult DosDescribeOwnerAndMode(std::string_view name, DosOwnerAndMode& info);

// The game directory: makes the named directory the current one (0, 2 or 3
// when it does not exist, 5 when it may not be entered) and gives the current
// directory's full path.
DosResult DosChangeDirectory(std::string_view path);
std::string DosCurrentDirectory();

// --- What stands around a run ------------------------------------------------
// Looks and locks that keep a run from harm by what else is in or at the game
// directory. They report what they find and change nothing in the directory.

// The run lock: one run of either program at a time in a game directory,
// on every machine that mounts it. It has two parts. The kernel's lock on
// the directory (flock on Linux, a named mutex on Windows) keeps out the
// runs of this machine and goes with the process, however it ends. A shared
// drive keeps that lock per machine, or per mount, so beside it the run
// makes a lock file in the game directory, CONVERT.LCK, which every machine
// that mounts the directory sees: made with create-exclusive (atomic on NFS
// v3 and later, SMB and SFTP), holding the program, the machine, the process
// and the time, and flushed to the disk, directory included, before the run
// goes on. The run removes it at its end (DosReleaseRunLock).
//
// A lock file is judged by what it says:
//  - this machine's, of a process that runs: held;
//  - this machine's, of a process that has ended (or of an earlier start of
//    the machine): stale, taken over (removed, then made anew);
//  - another machine's: held; whether its run has ended cannot be seen from
//    here, so only the operator may remove it;
//  - torn (empty, cut short, zeros: its maker was cut off before the lock
//    was on the disk, so that run changed nothing) is looked at once more
//    after a pause, since a run that is starting fills it at once; still
//    torn, it is taken over on a local disk, and held on a shared drive,
//    where a look may show an old copy of it for some seconds: the operator
//    is told to remove it once no run is starting on another machine.
enum DosRunLockState : uint8_t {
  kDosRunLockTaken,       // this process holds it (DosTakeRunLock), or nobody does (look)
  kDosRunLockHeld,        // another process holds it
  kDosRunLockNotOffered,  // neither part can be had (no kernel lock, and the lock file
                          // cannot be made: a directory this user may not write)
};

// The lock file's name.
inline constexpr std::string_view kDosRunLockFileName = "CONVERT.LCK";

// What a lock file says of the run that made it.
struct DosRunLockOwner {
  std::string program;  // "convert07"
  std::string host;     // the machine's name
  int64_t pid = 0;
  std::string since;  // when it took the lock: "2026-12-13T09:46:06Z"
  // What else tells the process from any other: on Linux the machine's id,
  // the boot's id, the PID namespace and the process's start time; on
  // Windows the process's creation time.
  std::string identity;
};

// The lock file's text, and back: false when the text is not one whole lock
// file (torn, or something else).
std::string DosRunLockText(const DosRunLockOwner& owner);
bool DosParseRunLockText(std::string_view text, DosRunLockOwner& owner);

struct DosRunLock {
  DosRunLockState state = kDosRunLockNotOffered;
  // The holder's process id when held and the host tells it, else 0.
  int64_t holder_pid = 0;
  // Held through the lock file: what it says (holder.host is this machine's
  // name where the holder runs here), and whether the holder is another
  // machine's.
  bool held_by_lock_file = false;
  bool elsewhere = false;
  // Held: the lock file holds no whole lock (see above).
  bool torn = false;
  DosRunLockOwner holder;
  // A stale lock file of this machine: taken over by DosTakeRunLock; a look
  // tells that a run would take it over.
  bool stale_found = false;
  DosRunLockOwner stale;
  // This run made the lock file (DosTakeRunLock).
  bool lock_file_made = false;
  // The lock file could not be made, or a stale one removed, for another
  // reason than a directory this user may not write: the run must not go on.
  DosResult failure;
  std::string failure_where;  // "make of CONVERT.LCK"
};

// Takes the run lock on the current directory, without waiting, for the
// rest of the run: first the kernel's lock, then the lock file, which
// names `program` and the time `since`. Calling it again once taken gives
// kDosRunLockTaken again.
// The kernel's lock: Linux: flock(LOCK_EX | LOCK_NB) on a descriptor of the
// directory itself (O_RDONLY | O_DIRECTORY), kept open; the holder's pid is
// read from /proc/locks (its FLOCK WRITE line for the directory's device
// and inode). It holds on ext4 and tmpfs, and on FAT and exFAT through
// FUSE, where the kernel keeps the lock itself. A file system that refuses
// flock (ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL: some network file systems)
// leaves the lock file alone to keep other runs out. Windows: a named mutex
// ("Global\" namespace) keyed by the folder's volume serial number and file
// ID; a mutex left by a process that ended counts as free, one that another
// user's run made and this user may not open counts as held; its holder's
// pid is not told (0).
// The lock file is made with the directory's descriptor (Linux), never
// through a link. A directory that takes no new file from this user
// (permission denied, a read-only file system, a full disk or quota) gets
// none: the run can change nothing there, and its first change reports it.
// Returns 0, or the failure that left the run without a lock: the kernel's
// lock refused for another reason than a file system that offers none, or
// a directory that could not be opened and took no lock file either (one
// that took it is locked by it: 0). A lock file that could not be made is
// told in lock.failure.
DosResult DosTakeRunLock(DosRunLock& lock, std::string_view program, std::string_view since);

// Whether the lock file this process made is still under its name, with its
// bytes (true also where it made none, or the file cannot be read: its
// removal tells). False when another run has taken it meanwhile (a stale
// lock taken over by two runs at one moment on a shared drive, or a lock
// file deleted by hand and made anew): the run no longer holds the lock,
// and the file is never removed by it.
bool DosRunLockFileStillOurs();

// Removes the lock file this process made, after checking that the name
// still holds it (its bytes are this run's), and flushes the directory.
// Nothing when this process made none, or has removed it. Returns 0, or the
// failure of the removal or flush.
DosResult DosReleaseRunLock();

// The same for a signal handler that ends the program: only calls a
// handler may make; nothing reported.
void DosReleaseRunLockAtSignal();

// Looks whether another process holds the run lock on the current
// directory, without ever taking it (for --check: a look that took it even
// for a moment could turn a starting run away), and reads the lock file
// without making or removing one. Linux: reads /proc/locks (the kernel's
// lock counts as not offered when it cannot be read); Windows: opens the
// mutex without waiting on it. kDosRunLockTaken means nobody holds it. A
// torn lock file is judged without the pause.
DosResult DosLookAtRunLock(DosRunLock& lock);

// --- The drive -----------------------------------------------------------------

// Where the current directory is: on a drive the machine keeps itself, or on
// one other machines may share, where their processes and their runs' locks
// on it are not seen from here. Linux, by statfs: NFS, SMB (CIFS, SMB2),
// any FUSE file system (sshfs; FAT and exFAT through FUSE too: what is
// behind a FUSE mount cannot be told), Ceph, Coda, AFS, 9P, NCP, Lustre,
// and the shared-disk cluster file systems OCFS2 and GFS2. Windows: a
// remote drive or a UNC path.
struct DosDrive {
  bool shared = false;
  std::string kind;  // "NFS", "FUSE (sshfs)", "network drive"; empty for a local one
};
// Returns 0, or the code of the failing look (the drive then counts as local).
DosResult DosLookAtDrive(DosDrive& drive);

// A process that holds a file open.
struct DosFileHolder {
  int64_t pid = 0;   // 0: held, but the holder could not be named
  std::string name;  // its name (Linux: /proc/PID/comm; Windows: the Restart Manager's)
};

// What other processes held open on the game directory's file system, as
// one look at every process found it: kept for a look at the run's files
// taken after this process has given up root (DosActAsDirectoryOwner), which
// would then see only its new account's processes.
struct DosHeldFile {
  DosFileIdentity file;
  DosFileHolder holder;
};
struct DosHeldFiles {
  // false where the host takes no such look (Windows, where a held file is
  // found by an open of its own): the holders are then looked for afresh.
  bool taken = false;
  std::vector<DosHeldFile> held;  // process by process, each file once a process
  int processes_not_seen = 0;     // as DosFindHoldersOfFiles counts them
};

// Linux: one pass over the processes other than this one and the converters,
// as DosFindHoldersOfFiles makes it, noting every file on the current
// directory's file system that one of them holds (a descriptor, a
// mapping). Taken as root, before the run acts as the directory's owner,
// it sees every process. Windows: nothing (taken stays false).
void DosLookAtHeldFiles(DosHeldFiles& held);

// The processes other than this one and the converters themselves (any
// process whose executable is convert07 or convertb3, such as a --check
// reading the file) that hold the named file open.
// Linux: as fuser does, every /proc/PID/fd entry and every mapping of
// /proc/PID/maps is compared with the file's device and inode. Only the
// processes this user may look into are seen: as another user than root,
// the processes of other users are not (processes_not_seen counts those
// passed over); a process in another PID namespace or on another machine
// (a network file system) is never seen.
// Windows: an open that shares nothing fails with a sharing violation while
// anyone holds the file; the holders are then named through the Restart
// Manager (rstrtmgr.dll, loaded at run time). Where it is missing or names
// nobody (Wine's is a stub), one holder with pid 0 and no name stands for
// them. Call it while this process does not hold the file open itself.
// Returns 0 (holders may be empty), or the code of the file's look-up (2
// when there is no such file).
DosResult DosFindFileHolders(std::string_view name, std::vector<DosFileHolder>& holders,
                             int& processes_not_seen);

// The holders of each named file, as DosFindFileHolders finds them, in one
// pass over the processes: holders[i] for names[i], empty for a name that
// is not there or that nobody holds. With seen (taken), the pass is the one
// DosLookAtHeldFiles made, and only the names are looked up now.
void DosFindHoldersOfFiles(std::span<const std::string> names,
                           std::vector<std::vector<DosFileHolder>>& holders,
                           int& processes_not_seen, const DosHeldFiles* seen = nullptr,
                           const DosDirectorySnapshot* directory = nullptr);

// --- Whose account a run acts as -----------------------------------------------

// The account DosActAsDirectoryOwner took.
struct DosAccount {
  bool taken = false;  // root took the game directory owner's account
  int64_t user = 0;
  int64_t group = 0;
  std::string name;  // its name in the user database; empty where it has none
};

// Linux: when this process runs as root in a current directory that another
// user owns, it takes that user's account for the rest of its life: the
// account's groups from the user database (none where it has no entry),
// then as its group the directory's group where the account belongs to it
// (or has no entry), else the account's own, then the user, real, effective
// and saved alike. Checked afterwards: the process is that user and can no
// longer become root. From then on it may do in the directory just what the
// owner may, and sees only the owner's processes. In root's own directory,
// and in a process that is not root, nothing changes (taken false).
// Windows: nothing.
// Returns 0, or the code of the failing change, after which the process
// must not go on.
DosResult DosActAsDirectoryOwner(DosAccount& account);

// What DosDescribeEntry tells of an entry.
struct DosEntryInfo {
  std::string path;  // the entry's spelling on disk, directory part included
  DosEntryKind kind = kDosNoEntry;
  uint64_t links = 0;  // the entry's link count (names of it); for a link, of the link
  // For a symbolic link: where it leads. target_kind is what the link
  // finally reaches (links after links followed); target_path that file's
  // full path with every link resolved (empty when it leads nowhere);
  // target_links its link count.
  DosEntryKind target_kind = kDosNoEntry;
  std::string target_path;
  uint64_t target_links = 0;
};

// Describes the entry the name means (matched without regard to case)
// without following it: the link itself is looked at, and its target only
// by status, never opened, so neither a FIFO nor a device is touched.
// Under Wine a Linux symbolic link is told too (to a file: by where its
// handle leads), except one that leads nowhere, which Wine does not show.
// Returns 0; 2 or 3 when there is no such entry (info.kind kNoEntry); another
// code when the look-up failed.
DosResult DosDescribeEntry(std::string_view name, DosEntryInfo& info,
                           const DosDirectorySnapshot* directory = nullptr);

// --- Folders held open --------------------------------------------------------
// The game directory is the working directory: DosChangeDirectory enters it
// once, and a name without a directory part is looked up in it (on Linux
// with the *at calls relative to it, never through a path). A folder in it
// that a run makes or goes into (the kept folder, and the MORE and NEWER
// folders in that) is opened once, never through a link, and held open:
// every look and act in it goes through its handle, so that whatever takes
// its name meanwhile is never reached. A name in a folder is an entry name
// without a directory part, matched without regard to case by DosFindEntry's
// rule.

// The code DosLinkInto gives where the file system has no hard links (FAT,
// exFAT): the caller moves the file instead.
inline constexpr uint16_t kDosNoHardLinks = 1;

// The handle that stands for the game directory itself (the working
// directory): never closed.
inline constexpr int kDosWorkingDirectory = -100;

// A folder held open, and the name the screens and the record give it. A
// value that owns its handle: moved, never copied; closed when it goes.
struct DosFolder {
  DosFolder() = default;
  ~DosFolder();
  DosFolder(DosFolder&& other) noexcept;
  DosFolder& operator=(DosFolder&& other) noexcept;
  DosFolder(const DosFolder&) = delete;
  DosFolder& operator=(const DosFolder&) = delete;
  bool IsOpen() const { return handle != -1; }

  // The host's descriptor (on Windows, the handle as HandleToLong gives
  // it); kDosWorkingDirectory for the game directory; -1: not open.
  int handle = -1;
  // "OLD07", "OLD07/MORE1"; empty for the game directory.
  std::string name;
  // Where it is held: the handle of the folder that holds it and its
  // spelling there, and which directory it is (device and inode), for the
  // check that its name still leads to it (DosSyncFolder).
  int parent = -1;
  std::string entry;
  DosFileIdentity identity;
};

// The game directory as a folder (not opened: the working directory).
DosFolder DosGameFolder();

// The name of an entry of the folder as the screens and the record give it:
// "OLD07/USERS.DAT"; the entry itself in the game directory.
std::string DosNameIn(const DosFolder& folder, std::string_view entry);

// Opens the folder of that name in `in`, never through a link, and holds it
// open. 0; 2 or 3 when there is none; 5 when the name holds a link
// (kSymbolicLink), another kind of entry (kNotAFolder), or a folder that is
// not the run's own (kNotYourFolder): on Linux one whose owner is neither
// this process's user, nor the owner of `in`, nor root, or that is on
// another file system than `in`. Windows: a junction or link is refused,
// and the folder is held without sharing its deletion, so that its name
// keeps leading to it while it is held.
DosResult DosOpenFolder(const DosFolder& in, std::string_view name, DosFolder& folder,
                        const DosDirectorySnapshot* listing = nullptr);

// Makes a folder of that name in `in`, flushes `in`, and opens it
// (DosOpenFolder's checks: whatever took the name between the two is
// refused). kNew: any entry of that name, in any case, is refused (5, the
// name exists); kNewOrExisting: an existing folder of that name is opened.
// What it makes takes its ways from `in` (see DosCreate).
enum class DosFolderMaking : uint8_t { kNew, kNewOrExisting };
DosResult DosMakeFolder(const DosFolder& in, std::string_view name, DosFolderMaking making,
                        DosFolder& folder);

// Closes the folder's handle (nothing for the game directory).
void DosCloseFolder(DosFolder& folder);

// Reads every entry of the folder into the snapshot (its `directory` is
// the folder's name), as DosReadDirectory does.
DosResult DosReadFolder(const DosFolder& folder, DosDirectorySnapshot& snapshot);

// The spelling in the folder of the entry that the name means (DosFindEntry's
// rule): 0; 2 when there is none; another code when the folder could not be
// searched. `spelling` is the entry's name without the folder's. `listing`
// (DosOpenFolder's and DosOpenReadOnlyIn's too): the folder as a look read
// it (DosReadFolder; the game directory's may be DosReadDirectory's of
// "."), where the name is then found; another folder's, or one not
// complete, is not used.
DosResult DosFindEntryIn(const DosFolder& folder, std::string_view name, std::string& spelling,
                         const DosDirectorySnapshot* listing = nullptr);

// DosOpenReadOnly of an entry of the folder; the handle's path is
// DosNameIn's.
DosResult DosOpenReadOnlyIn(DosFile& file, const DosFolder& folder, std::string_view name,
                            const DosDirectorySnapshot* listing = nullptr);

// Gives the file `name` of `from` a second name `new_name` in `to`, never
// replacing an entry of that name (in any case: 5). kDosNoHardLinks where
// the file system cannot; the file is then left as it was.
DosResult DosLinkInto(const DosFolder& from, std::string_view name, const DosFolder& to,
                      std::string_view new_name);

// Moves the entry `name` of `from` to `new_name` in `to`; never replaces an
// existing entry of the new name (in any case: 5).
DosResult DosMoveInto(const DosFolder& from, std::string_view name, const DosFolder& to,
                      std::string_view new_name);

// Puts the file `name` of `from` in the place of the file `data_name` of
// `to` in one atomic step, as DosReplace does; `to` is flushed afterwards.
DosResult DosReplaceFrom(const DosFolder& from, std::string_view name, const DosFolder& to,
                         std::string_view data_name);

// DosDelete of an entry of the folder.
DosResult DosDeleteIn(const DosFolder& folder, std::string_view name);

// Closes the folder and removes it from `in`, where it must still be under
// its name and empty (else 5).
DosResult DosRemoveFolder(const DosFolder& in, DosFolder& folder);

// Flushes the folder to stable storage (a file system that cannot flush a
// directory counts as flushed), then checks that its name still leads to
// it: a folder moved away or swapped for another entry meanwhile is 5
// (kFolderMoved), the acts that went into it since its last flush then
// being elsewhere than its name says.
DosResult DosSyncFolder(const DosFolder& folder);

// Whether two entries are one and the same file (hard links of it): 0 with
// `same` told; 2 or 3 when either has no entry; another code when either
// could not be looked at.
DosResult DosSameFileIn(const DosFolder& a_in, std::string_view a, const DosFolder& b_in,
                        std::string_view b, bool& same);

// DosCheckDirectoryWritable for the folder itself.
DosResult DosCheckFolderWritable(const DosFolder& folder);
