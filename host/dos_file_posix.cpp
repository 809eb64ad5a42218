// The file layer's host part on Linux: the file operations. What a
// converted file keeps of the old one is in dos_file_owner_posix.cpp, the
// run lock and the holders of a file in dos_file_run_lock_posix.cpp.
//
// Read-only. DOS has a read-only attribute; here a file whose owner-write
// permission bit is off counts as read-only. The layer checks the bit itself,
// so the rule holds for root too, whom the kernel would let write.
//
// Links. Every open of a file or a directory by name uses O_NOFOLLOW and is
// checked on its handle: a symbolic link under the name is refused, never
// followed, whoever may have put it there (the directory's owner, while a
// run of root's goes on).
//
// Host errors and DOS codes. Every failing host call is turned into a code by
// kErrorCodes below, the one place where that happens.

#include "dos_file_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dos_file.h"
#include "dos_file_host.h"

// Record files may pass 2 GiB: file positions and sizes are 64-bit on every
// CPU (the build defines _FILE_OFFSET_BITS=64 on 32-bit ones).
static_assert(sizeof(off_t) == 8, "off_t must be 64-bit: build with _FILE_OFFSET_BITS=64");

namespace {

// errno -> code. Columns: naming operations (open, create, close, size,
// delete, rename, directory search), reads, writes and flushes.
//
//   errno                         naming  read  write
//   ENOENT                           2      2     2
//   ENOTDIR, ENAMETOOLONG            3      3     3
//   EMFILE, ENFILE                   4      4     4
//   EACCES, EPERM, EROFS, EEXIST,    5      5     5
//   EISDIR, ELOOP, ETXTBSY, EBUSY,
//   ENOTEMPTY, EXDEV, EMLINK
//   EBADF                          103    103   103
//   ENOSPC, EDQUOT, EFBIG            5    100   101
//   ENOTCONN, ECONNABORTED           5    100   101
//   EIO and any other error          5    100   101
//
// ENOTCONN and ECONNABORTED (a FUSE driver gone, a network mount cut off)
// are a lost connection: the words and the advice say so; so is EIO where
// the game directory is on a shared drive, as the run's pending error
// stores it (PendingFileError::SetOnSharedDrive).
// A read that ends early is 100 and a write that stores fewer bytes is 101
// without any host error; a handle that is not open is 103.
constexpr DosErrorCodeRow kErrorCodes[] = {
    {ENOENT, kDosFileNotFound, kDosFileNotFound, kDosFileNotFound, FileCondition::kNoSuchFile},
    {ENOTDIR, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound,
     FileCondition::kNoSuchDirectory},
    {ENAMETOOLONG, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound,
     FileCondition::kNameTooLong},
    {EMFILE, kDosTooManyOpenFiles, kDosTooManyOpenFiles, kDosTooManyOpenFiles,
     FileCondition::kTooManyOpenFiles},
    {ENFILE, kDosTooManyOpenFiles, kDosTooManyOpenFiles, kDosTooManyOpenFiles,
     FileCondition::kTooManyOpenFiles},
    {EACCES, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kPermissionDenied},
    {EPERM, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied, FileCondition::kPermissionDenied},
    {EROFS, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kReadOnlyFileSystem},
    {EEXIST, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied, FileCondition::kNameExists},
    {EISDIR, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied, FileCondition::kIsDirectory},
    {ELOOP, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied, FileCondition::kLinkLoop},
    {ETXTBSY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied, FileCondition::kInUse},
    {EBUSY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied, FileCondition::kInUse},
    {ENOTEMPTY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied, FileCondition::kNotEmpty},
    {EXDEV, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied, FileCondition::kCrossDevice},
    {EMLINK, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied, FileCondition::kTooManyLinks},
    {EBADF, kIoFileNotOpen, kIoFileNotOpen, kIoFileNotOpen, FileCondition::kNotOpen},
    {ENOSPC, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kNoRoom},
    {EDQUOT, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kQuotaExceeded},
    {EFBIG, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kFileTooLarge},
    {ENOTCONN, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kConnectionLost},
    {ECONNABORTED, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kConnectionLost},
    // The codes of any other error, with words of their own.
    {EIO, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kInputOutputError},
    {EINTR, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kInterrupted},
    {ENOTSUP, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kNotSupported},
    {ENOSYS, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kNotSupported},
};
constexpr DosErrorCodeRow kOtherErrors = {0, kDosAccessDenied, kIoShortRead, kIoShortWrite,
                                          FileCondition::kUnknown};

bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// An append-only or immutable entry (chattr +a, +i): the kernel refuses to
// delete it, rename it away or open it for writing, even for root. Where the
// flags cannot be read (a file system without them), it is not.
bool IsProtectedAt(int directory, const std::string& path) {
  int fd = openat(directory, path.c_str(),
                  O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NOATIME);
  if (fd < 0 && errno == EPERM) {
    fd = openat(directory, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return false;
  int flags = 0;
  const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool IsProtected(const std::string& path) {
  return IsProtectedAt(AT_FDCWD, path);
}

// Opens the entry at path for a data file's use and accepts it only when it
// is a regular file: a directory (5, is a directory), a FIFO, a device or a
// symbolic link (5, not a regular file: never followed) is refused, and
// so is a read-only file when refuse_read_only. O_NONBLOCK is added so that
// a FIFO or a device of that name cannot block the open; a file opened for
// writing has it cleared again before it is used (the only status flag
// these opens set). O_NOATIME, allowed only to the file's owner (and root),
// is dropped when the system refuses it: the open is the same without it.
// O_CLOEXEC and O_NOCTTY are always added. On success fd is the open file
// and st its status; on failure fd is -1 and nothing stays open.
DosResult OpenRegularFileAt(int directory, const std::string& path, int flags,
                            bool refuse_read_only, int& fd, struct stat& st) {
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  fd = openat(directory, path.c_str(), flags, 0666);
  if (fd < 0 && errno == EPERM && (flags & O_NOATIME) != 0) {
    fd = openat(directory, path.c_str(), flags & ~O_NOATIME, 0666);
  }
  if (fd < 0) {
    const bool link = errno == ELOOP && (flags & O_NOFOLLOW) != 0;
    const DosResult code = CodeOfErrno(kDosNaming);
    return link ? FileFailure(kDosAccessDenied, FileCondition::kNotRegularFile) : code;
  }
  DosResult code = kDosOk;
  if (fstat(fd, &st) != 0) {
    code = CodeOfErrno(kDosNaming);
  } else if (!S_ISREG(st.st_mode)) {
    code = FileFailure(kDosAccessDenied, S_ISDIR(st.st_mode) ? FileCondition::kIsDirectory
                                                             : FileCondition::kNotRegularFile);
  } else if (refuse_read_only && IsReadOnly(st)) {
    code = FileFailure(kDosAccessDenied, FileCondition::kReadOnlyFile);
  } else if ((flags & O_ACCMODE) != O_RDONLY && fcntl(fd, F_SETFL, 0) != 0) {
    code = CodeOfErrno(kDosNaming);
  }
  if (code != kDosOk) {
    close(fd);
    fd = -1;
  }
  return code;
}

DosResult OpenRegularFile(const std::string& path, int flags, bool refuse_read_only, int& fd,
                          struct stat& st) {
  return OpenRegularFileAt(AT_FDCWD, path, flags, refuse_read_only, fd, st);
}

// Opens the directory at path for a look or a flush, never through a link
// (5, a symbolic link). -1 with the code in code.
int OpenDirectory(const std::string& path, DosResult& code) {
  code = kDosOk;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  code = CodeOfErrno(kDosNaming);
  // With O_DIRECTORY a link gives ENOTDIR rather than ELOOP.
  struct stat st;
  if ((errno == ELOOP || errno == ENOTDIR) && lstat(path.c_str(), &st) == 0 &&
      S_ISLNK(st.st_mode)) {
    code = FileFailure(kDosAccessDenied, FileCondition::kSymbolicLink);
  }
  return -1;
}

// The ways of an entry the program makes at path (dos_file.h, DosCreate):
// the mode to make it with, which the umask may narrow, and the group of
// the directory that holds it.
struct NewEntryWays {
  mode_t mode = 0600;
  gid_t group = 0;
  bool group_known = false;
  // Not 0 when the directory could not be looked at: its ways are not
  // known, and nothing is made in it (a file made with guessed ways would
  // differ from a clean run's).
  DosResult look;
};

// The ways of an entry made in the directory `directory_path` names (from
// `directory`: a descriptor, or AT_FDCWD).
NewEntryWays WaysOfNewEntryIn(int directory, const std::string& directory_path, bool folder) {
  const mode_t own = folder ? S_IRWXU : S_IRUSR | S_IWUSR;
  // Of the directory's bits: the group's read and write (and search), the
  // others' read (and search); never the others' write.
  const mode_t granted = folder ? S_IRWXG | S_IROTH | S_IXOTH : S_IRGRP | S_IWGRP | S_IROTH;
  NewEntryWays ways;
  ways.mode = own;
  struct stat st;
  if (fstatat(directory, directory_path.c_str(), &st, 0) != 0) {
    ways.look = CodeOfErrno(kDosNaming);
    return ways;
  }
  ways.mode |= st.st_mode & granted;
  ways.group = st.st_gid;
  ways.group_known = true;
  return ways;
}

NewEntryWays WaysOfNewEntry(const std::string& path, bool folder) {
  return WaysOfNewEntryIn(AT_FDCWD, DosDirectoryOf(path), folder);
}

// Gives the entry just made (open as fd) its directory's group, where this
// process may, and its owner's bits, should the umask have taken them. The
// calls are not trusted to succeed: on a file system that keeps no owner
// (FAT) they change nothing, and nothing else needs them.
void GiveNewEntryItsWays(int fd, const NewEntryWays& ways, bool folder) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  if (ways.group_known && st.st_gid != ways.group &&
      fchown(fd, static_cast<uid_t>(-1), ways.group) == 0) {
    fstat(fd, &st);
  }
  const mode_t own = folder ? S_IRWXU : S_IRUSR | S_IWUSR;
  const mode_t mode = st.st_mode & 07777;
  if ((mode & own) != own) fchmod(fd, mode | own);
}

DosEntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return kDosRegularFile;
  if (S_ISDIR(mode)) return kDosDirectory;
  if (S_ISLNK(mode)) return kDosSymbolicLink;
  return kDosOtherKind;
}

// A listed entry, looked at without following it. An entry that cannot be
// looked at (gone meanwhile, or a directory that may be read but not
// searched) keeps what the listing tells of its kind.
DosDirectoryEntry DescribeListed(int directory_fd, const dirent& listed) {
  DosDirectoryEntry entry;
  entry.name = listed.d_name;
  struct stat st;
  if (fstatat(directory_fd, listed.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    entry.kind = KindOfMode(st.st_mode);
    if (S_ISREG(st.st_mode)) entry.size = st.st_size;
    return entry;
  }
  if (listed.d_type == DT_REG) entry.kind = kDosRegularFile;
  if (listed.d_type == DT_DIR) entry.kind = kDosDirectory;
  if (listed.d_type == DT_LNK) entry.kind = kDosSymbolicLink;
  return entry;
}

void ResetHandle(DosFile& file) {
  file.fd = -1;
  file.path.clear();
  file.unnamed = false;
}

// Past a file-size limit the kernel sends SIGXFSZ, which would end the
// program on the spot; ignored, the write fails with EFBIG (101) instead.
// Set again for every handle that may be written.
void IgnoreFileSizeSignal() {
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

DosResult DosErrorCode(int host_error, DosErrorContext context) {
  return DosCodeFromTable(kErrorCodes, kOtherErrors, host_error, context);
}

// --- Primitives on resolved names --------------------------------------------

namespace {

// The entries of the open directory `fd` (which it takes over and closes).
DosResult ListOpenDirectory(int fd, std::string_view only,
                            std::vector<DosDirectoryEntry>& entries) {
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    const DosResult code = CodeOfErrno(kDosNaming);
    close(fd);
    return code;
  }
  // readdir gives NULL both at the end and on a failing read of the
  // directory; only errno tells them apart. A listing that broke off says
  // nothing about the names it did not reach.
  for (;;) {
    errno = 0;
    dirent* candidate = readdir(stream);
    if (candidate == nullptr) break;
    const std::string_view name = candidate->d_name;
    if (name == "." || name == "..") continue;
    if (!only.empty() && !DosSameNameIgnoringCase(name, only)) continue;
    entries.push_back(DescribeListed(dirfd(stream), *candidate));
  }
  const DosResult code = errno == 0 ? kDosOk : CodeOfErrno(kDosNaming);
  closedir(stream);
  return code;
}

// Whether the entry `path` of `directory` may be deleted (DosHostCheckDeletable).
DosResult CheckDeletableAt(int directory, const std::string& path) {
  struct stat st;
  if (fstatat(directory, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return CodeOfErrno(kDosNaming);
  }
  if (S_ISDIR(st.st_mode)) return FileFailure(kDosAccessDenied, FileCondition::kIsDirectory);
  if (!S_ISREG(st.st_mode)) return kDosOk;
  if (IsReadOnly(st)) return FileFailure(kDosAccessDenied, FileCondition::kReadOnlyFile);
  if (IsProtectedAt(directory, path)) {
    return FileFailure(kDosAccessDenied, FileCondition::kProtectedFile);
  }
  return kDosOk;
}

// Where the file system cannot refuse a replacement itself, a hard link
// (which never replaces) followed by an unlink of the old name does the same.
//
// FAT and exFAT (through FUSE, or a kernel driver without RENAME_NOREPLACE)
// have neither: there the new name is looked up once more, without regard to
// case as those file systems match names (new_name_taken), and a plain
// rename follows. Between the look-up and the rename another program could
// create the name and lose it to the rename; that is safe enough here, since
// the converters run while the game is stopped and are then the only writers
// in its directory (the caller has made the same look-up just before).
DosResult RenameNoReplaceAt(int from_directory, const std::string& from, int to_directory,
                            const std::string& to,
                            const std::function<DosResult()>& new_name_taken) {
  if (renameat2(from_directory, from.c_str(), to_directory, to.c_str(), RENAME_NOREPLACE) == 0) {
    return kDosOk;
  }
  if (!IsUnsupported(errno)) return CodeOfErrno(kDosNaming);
  if (linkat(from_directory, from.c_str(), to_directory, to.c_str(), 0) != 0) {
    // EPERM: "the file system does not support the creation of hard links".
    if (errno != EPERM && !IsUnsupported(errno)) return CodeOfErrno(kDosNaming);
    const DosResult code = new_name_taken();
    if (code != kDosOk) return code;
    if (renameat(from_directory, from.c_str(), to_directory, to.c_str()) != 0) {
      return CodeOfErrno(kDosNaming);
    }
    return kDosOk;
  }
  if (unlinkat(from_directory, from.c_str(), 0) != 0) {
    DosResult code = CodeOfErrno(kDosNaming);
    unlinkat(to_directory, to.c_str(), 0);
    return code;
  }
  return kDosOk;
}

// 0 when no entry holds the name (in any case), 5 when one does, or the
// look-up's code.
DosResult NameFree(const DosResult& look_up_code) {
  if (look_up_code == kDosOk) return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
  return look_up_code == kDosFileNotFound ? kDosOk : look_up_code;
}

}  // namespace

DosResult DosHostListEntries(const std::string& directory, std::string_view only,
                             std::vector<DosDirectoryEntry>& entries) {
  DosResult open_code = kDosOk;
  const int fd = OpenDirectory(directory, open_code);
  if (fd < 0) return open_code;
  return ListOpenDirectory(fd, only, entries);
}

DosResult DosHostCheckDeletable(const std::string& path) {
  return CheckDeletableAt(AT_FDCWD, path);
}

DosResult DosHostCheckReplaceable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
  if (S_ISLNK(st.st_mode)) return kDosOk;
  if (!S_ISREG(st.st_mode)) {
    return FileFailure(kDosAccessDenied, S_ISDIR(st.st_mode) ? FileCondition::kIsDirectory
                                                             : FileCondition::kNotRegularFile);
  }
  return DosHostCheckDeletable(path);
}

DosResult DosHostRemove(const std::string& path) {
  if (unlink(path.c_str()) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

DosResult DosHostRenameNoReplace(const std::string& from, const std::string& to) {
  return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to, [&to] {
    std::string taken;
    return NameFree(DosFindEntry(to, taken));
  });
}

DosResult DosHostReplace(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

// --- Open files --------------------------------------------------------------

DosResult DosHostOpenExisting(DosFile& file, std::string_view name) {
  ResetHandle(file);
  IgnoreFileSizeSignal();
  std::string path;
  DosResult code = DosFindEntry(name, path);
  // A directory, a read-only or a protected file is refused before the
  // open, with the same reason on every host.
  if (code == kDosOk) code = DosHostCheckDeletable(path);
  if (code != kDosOk) return code;
  int fd = -1;
  struct stat st;
  code = OpenRegularFile(path, O_RDWR, true, fd, st);
  if (code != kDosOk) return code;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  file.fd = fd;
  file.path = path;
  return kDosOk;
}

DosResult DosHostOpenReadOnly(DosFile& file, std::string_view name,
                              const DosDirectorySnapshot* directory) {
  ResetHandle(file);
  std::string path;
  DosResult code = DosFindEntry(name, path, directory);
  if (code != kDosOk) return code;
  int fd = -1;
  struct stat st;
  code = OpenRegularFile(path, O_RDONLY | O_NOATIME, false, fd, st);
  if (code != kDosOk) return code;
  file.fd = fd;
  file.path = path;
  return kDosOk;
}

DosResult DosHostReadAt(DosFile& file, int64_t position, void* buffer, size_t size) {
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t got = pread(file.fd, bytes, size, static_cast<off_t>(position));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CodeOfErrno(kDosReading);
    if (got == 0) return FileFailure(kIoShortRead, FileCondition::kEndOfFile);
    bytes += got;
    position += got;
    size -= static_cast<size_t>(got);
  }
  return kDosOk;
}

namespace {

// The name a new file takes, its spelling found: an entry of that name (a
// stale file or a link) is removed first, since writing through it could
// reach a file elsewhere.
DosResult ClearNameForNewFile(std::string_view name, std::string& path) {
  DosResult code = DosFindEntry(name, path);
  if (code == kDosFileNotFound) return kDosOk;
  if (code != kDosOk) return code;
  code = DosHostCheckReplaceable(path);
  if (code != kDosOk) return code;
  if (unlink(path.c_str()) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

// A new file under the name, made with O_EXCL and O_NOFOLLOW: should
// anything appear under the name meanwhile, the create fails instead of
// opening it.
DosResult CreateNamed(DosFile& file, const std::string& path) {
  const NewEntryWays ways = WaysOfNewEntry(path, false);
  if (ways.look.failed()) return ways.look;
  int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, ways.mode);
  if (fd < 0) return CodeOfErrno(kDosNaming);
  GiveNewEntryItsWays(fd, ways, false);
  file.fd = fd;
  file.path = path;
  return kDosOk;
}

// The path through which the file open as fd is given a name.
std::string ProcPathOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Whether a file without a name can be given one through /proc (mounted,
// and leading to this very file).
bool NameableThroughProc(int fd) {
  struct stat held;
  struct stat through;
  return fstat(fd, &held) == 0 && stat(ProcPathOf(fd).c_str(), &through) == 0 &&
         held.st_dev == through.st_dev && held.st_ino == through.st_ino;
}

// The errors of an open with O_TMPFILE on a file system that cannot make a
// file without a name (EISDIR: a kernel that takes the flag for O_DIRECTORY).
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || IsUnsupported(error);
}

}  // namespace

DosResult DosHostCreate(DosFile& file, std::string_view name) {
  ResetHandle(file);
  IgnoreFileSizeSignal();
  std::string path;
  const DosResult code = ClearNameForNewFile(name, path);
  if (code != kDosOk) return code;
  return CreateNamed(file, path);
}

// O_TMPFILE in the name's directory: the file has no name until it is
// linked to its name through /proc/self/fd (linkat with AT_EMPTY_PATH would
// need a capability that a run acting as the game directory's owner does
// not have).
DosResult DosHostCreateUnnamed(DosFile& file, std::string_view name) {
  ResetHandle(file);
  IgnoreFileSizeSignal();
  std::string path;
  const DosResult code = ClearNameForNewFile(name, path);
  if (code != kDosOk) return code;
  const NewEntryWays ways = WaysOfNewEntry(path, false);
  if (ways.look.failed()) return ways.look;
  const int fd = open(DosDirectoryOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, ways.mode);
  if (fd < 0 && !NoUnnamedFiles(errno)) return CodeOfErrno(kDosNaming);
  if (fd < 0) return CreateNamed(file, path);
  if (!NameableThroughProc(fd)) {
    close(fd);
    return CreateNamed(file, path);
  }
  GiveNewEntryItsWays(fd, ways, false);
  file.fd = fd;
  file.path = path;
  file.unnamed = true;
  return kDosOk;
}

DosResult DosHostGiveName(DosFile& file) {
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  if (linkat(AT_FDCWD, ProcPathOf(file.fd).c_str(), AT_FDCWD, file.path.c_str(),
             AT_SYMLINK_FOLLOW) != 0) {
    return CodeOfErrno(kDosNaming);
  }
  file.unnamed = false;
  return kDosOk;
}

DosResult DosHostClose(DosFile& file) {
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  int result = close(file.fd);
  file.fd = -1;
  // Linux releases the descriptor even when close reports an error.
  if (result != 0 && errno != EINTR) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

DosResult DosHostRead(DosFile& file, void* buffer, size_t size) {
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t got = read(file.fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CodeOfErrno(kDosReading);
    if (got == 0) return FileFailure(kIoShortRead, FileCondition::kEndOfFile);
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return kDosOk;
}

DosResult DosHostWrite(DosFile& file, const void* buffer, size_t size) {
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    ssize_t put = write(file.fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return CodeOfErrno(kDosWriting);
    if (put == 0) return FileFailure(kIoShortWrite, FileCondition::kNoRoom);
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return kDosOk;
}

DosResult DosHostFileSize(DosFile& file, int64_t& size) {
  size = 0;
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  struct stat st;
  if (fstat(file.fd, &st) != 0) return CodeOfErrno(kDosNaming);
  size = st.st_size;
  return kDosOk;
}

DosResult DosHostFlush(DosFile& file) {
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  if (fsync(file.fd) != 0) return CodeOfErrno(kDosWriting);
  return kDosOk;
}

void DosStartFlush(DosFile& file) {
  if (file.fd >= 0) sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void DosForgetReadPart(DosFile& file) {
  if (file.fd < 0) return;
  off_t position = lseek(file.fd, 0, SEEK_CUR);
  if (position > 0) posix_fadvise(file.fd, 0, position, POSIX_FADV_DONTNEED);
}

DosResult DosSyncDirectory(std::string_view name) {
  DosResult open_code = kDosOk;
  int fd = OpenDirectory(DosDirectoryOf(name), open_code);
  if (fd < 0)
    return open_code == kDosFileNotFound ? DosResult::OfCode(kDosPathNotFound) : open_code;
  // Some file systems cannot flush a directory (EINVAL, ENOTSUP); their
  // renames are as durable as they can make them.
  DosResult code = kDosOk;
  if (fsync(fd) != 0 && !IsUnsupported(errno)) code = CodeOfErrno(kDosWriting);
  close(fd);
  return code;
}

// The name beside `name` that an appended file is written under before it
// takes the name's place: "CONVERT.LOG" gives "CONVERT.TMP".
static std::string ReplacementName(std::string_view name) {
  const size_t dot = name.rfind('.');
  return std::string(name.substr(0, dot)) + ".TMP";
}

// FUSE FAT refuses a write that extends, through a new open, a file smaller
// than one cluster (EPERM), and a file written over from its start there
// reads back wrong. What it does right is what a record file's replacement
// does: the whole file, with the text after its old bytes, is written anew
// under another name, flushed, and put in the old one's place.
static DosResult AppendByReplacing(std::string_view name, std::string_view text) {
  DosFile old_file;
  DosResult code = DosOpenReadOnly(old_file, name);
  int64_t size = 0;
  if (code == kDosOk) code = DosFileSize(old_file, size);
  std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  if (code == kDosOk && size > 0) code = DosReadAt(old_file, 0, bytes.data(), bytes.size());
  static_cast<void>(DosClose(old_file));  // only read
  if (code != kDosOk) return code;
  bytes.append(text);
  const std::string temp = ReplacementName(name);
  DosFile new_file;
  code = DosCreate(new_file, temp);
  if (code == kDosOk) code = DosWrite(new_file, bytes.data(), bytes.size());
  if (code == kDosOk) code = DosFlush(new_file);
  const DosResult close_code = DosClose(new_file);
  if (code == kDosOk) code = close_code;
  if (code == kDosOk) code = DosReplace(temp, name);
  return code;
}

// Opens the file named for appending: O_APPEND, so that a file the system
// lets grow only at its end (chattr +a) takes the text; where the file
// system refuses O_APPEND itself, without it, the write then going at the
// end a seek finds (the same for the one writer the run lock allows).
// O_NOFOLLOW: a link under the name is refused (ELOOP), never written
// through; O_NONBLOCK keeps a FIFO from blocking the open.
static int OpenForAppending(const std::string& path, bool create, mode_t mode, bool& appending) {
  int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (create) flags |= O_CREAT | O_EXCL;
  appending = true;
  int fd = open(path.c_str(), flags | O_APPEND, mode);
  if (fd < 0 && (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOTSUP)) {
    appending = false;
    fd = open(path.c_str(), flags, mode);
  }
  return fd;
}

DosResult DosAppendDurablyOrRewrite(std::string_view name, std::string_view text) {
  IgnoreFileSizeSignal();
  std::string path;
  DosResult code = DosFindEntry(name, path);
  if (code != kDosOk && code != kDosFileNotFound) return code;
  const bool create = code == kDosFileNotFound;
  code = kDosOk;
  bool appending = true;
  const NewEntryWays ways = WaysOfNewEntry(path, false);
  if (create && ways.look.failed()) return ways.look;
  int fd = OpenForAppending(path, create, ways.mode, appending);
  if (fd < 0) {
    const bool link = errno == ELOOP;
    code = CodeOfErrno(kDosNaming);
    return link ? FileFailure(kDosAccessDenied, FileCondition::kNotRegularFile) : code;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    code = CodeOfErrno(kDosNaming);
  } else if (!S_ISREG(st.st_mode)) {
    code = FileFailure(kDosAccessDenied, FileCondition::kNotRegularFile);
  } else if (!create && IsReadOnly(st)) {
    code = FileFailure(kDosAccessDenied, FileCondition::kReadOnlyFile);
  } else if (st.st_nlink > 1) {
    code = FileFailure(kDosAccessDenied, FileCondition::kMoreThanOneName);
  } else if (fcntl(fd, F_SETFL, appending ? O_APPEND : 0) != 0) {
    code = CodeOfErrno(kDosNaming);
  } else if (create) {
    // A umask that takes the owner's write bit would leave a file the next
    // line may not be added to: the owner may always write it.
    GiveNewEntryItsWays(fd, ways, false);
  }
  DosFile file;
  file.fd = fd;
  file.path = path;
  bool extending_refused = false;
  if (code == kDosOk && !appending && lseek(fd, 0, SEEK_END) < 0) code = CodeOfErrno(kDosNaming);
  if (code == kDosOk) {
    code = DosWrite(file, text.data(), text.size());
    extending_refused = code != kDosOk && errno == EPERM && st.st_size > 0;
  }
  if (code == kDosOk && fdatasync(fd) != 0) code = CodeOfErrno(kDosWriting);
  const DosResult close_code = DosClose(file);
  if (extending_refused) return AppendByReplacing(name, text);
  if (code == kDosOk) code = close_code;
  if (code == kDosOk && create) code = DosSyncDirectory(path);
  return code;
}

DosResult DosCheckAppend(std::string_view name, const DosDirectorySnapshot* directory) {
  std::string path;
  const DosResult code = DosFindEntry(name, path, directory);
  if (code == kDosFileNotFound) return DosCheckDirectoryWritable(name);
  if (code != kDosOk) return code;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
  if (!S_ISREG(st.st_mode)) {
    return FileFailure(kDosAccessDenied, S_ISDIR(st.st_mode) ? FileCondition::kIsDirectory
                                                             : FileCondition::kNotRegularFile);
  }
  if (IsReadOnly(st)) return FileFailure(kDosAccessDenied, FileCondition::kReadOnlyFile);
  if (st.st_nlink > 1) return FileFailure(kDosAccessDenied, FileCondition::kMoreThanOneName);
  // An immutable file, another user's file, a read-only file system; an
  // append-only file may be appended to.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

DosResult DosCheckWriteAccess(std::string_view name, const DosDirectorySnapshot* directory) {
  const std::string path = DosResolveName(name, directory);
  if (path.empty()) return FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile);
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    return CodeOfErrno(kDosNaming);
  }
  return kDosOk;
}

void DosRoomForNewFiles(std::string_view name, int64_t& free_bytes, int64_t& largest_file) {
  struct statvfs disk;
  free_bytes = -1;
  if (statvfs(DosDirectoryOf(name).c_str(), &disk) == 0) {
    // Not the blocks a file system keeps back for root, even for root: they
    // are what keeps the system running once the disk is full.
    free_bytes = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
  }
  struct rlimit limit;
  largest_file = -1;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    largest_file = static_cast<int64_t>(limit.rlim_cur);
  }
}

DosResult DosCheckDirectoryWritable(std::string_view name) {
  const std::string directory = DosDirectoryOf(name);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return CodeOfErrno(kDosNaming);
  }
  // An append-only directory takes new entries but lets none go.
  if (IsProtected(directory)) return FileFailure(kDosAccessDenied, FileCondition::kProtectedFile);
  return kDosOk;
}

DosResult DosChangeDirectory(std::string_view path) {
  if (chdir(std::string(path).c_str()) != 0) {
    DosResult code = CodeOfErrno(kDosNaming);
    return code == kDosFileNotFound ? DosResult::OfCode(kDosPathNotFound) : code;
  }
  return kDosOk;
}

std::string DosCurrentDirectory() {
  char* path = getcwd(nullptr, 0);
  if (path == nullptr) return ".";
  std::string result(path);
  free(path);
  return result;
}

DosResult DosIdentityOf(DosFile& file, DosFileIdentity& identity) {
  identity = DosFileIdentity{};
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  struct stat st;
  if (fstat(file.fd, &st) != 0) return CodeOfErrno(kDosNaming);
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  return kDosOk;
}

DosResult DosDescribeEntry(std::string_view name, DosEntryInfo& info,
                           const DosDirectorySnapshot* directory) {
  info = DosEntryInfo{};
  DosResult code = DosFindEntry(name, info.path, directory);
  if (code != kDosOk) return code;
  struct stat st;
  if (lstat(info.path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
  info.kind = KindOfMode(st.st_mode);
  info.links = static_cast<uint64_t>(st.st_nlink);
  if (info.kind != kDosSymbolicLink) return kDosOk;
  struct stat target;
  if (stat(info.path.c_str(), &target) != 0) {
    // ENOENT: it leads nowhere; ELOOP: round in a circle. Either reaches no
    // file.
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return kDosOk;
    return CodeOfErrno(kDosNaming);
  }
  info.target_kind = KindOfMode(target.st_mode);
  info.target_links = static_cast<uint64_t>(target.st_nlink);
  if (char* resolved = realpath(info.path.c_str(), nullptr)) {
    info.target_path = resolved;
    free(resolved);
  }
  return kDosOk;
}

DosResult DosStampOf(DosFile& file, DosFileStamp& stamp) {
  stamp = DosFileStamp{};
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  struct stat st;
  if (fstat(file.fd, &st) != 0) return CodeOfErrno(kDosNaming);
  stamp.size = st.st_size;
  stamp.modify_time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.change_time = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return kDosOk;
}

DosResult DosNameLeadsTo(std::string_view name, const DosFileIdentity& held) {
  std::string path;
  DosResult code = DosFindEntry(name, path);
  if (code != kDosOk) return code;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != held.device ||
      static_cast<uint64_t>(st.st_ino) != held.inode) {
    return FileFailure(kDosAccessDenied, FileCondition::kNotTheRunsFile);
  }
  return kDosOk;
}

// --- Folders held open ---------------------------------------------------------
// Every call is relative to the folder's descriptor (the game directory's is
// AT_FDCWD) and follows no link.

static_assert(kDosWorkingDirectory == AT_FDCWD);

namespace {

// Which directory the descriptor is (the game directory's too).
bool StatusOfFolder(int handle, struct stat& st) {
  return fstatat(handle, ".", &st, 0) == 0;
}

// Why the entry `spelling` of `in` could not be opened as a folder: a link
// or another kind of entry, where the look tells; else the open's code.
DosResult WhyNoFolder(const DosFolder& in, const std::string& spelling,
                      const DosResult& open_code) {
  struct stat st;
  if (fstatat(in.handle, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return open_code;
  if (S_ISLNK(st.st_mode)) return FileFailure(kDosAccessDenied, FileCondition::kSymbolicLink);
  if (!S_ISDIR(st.st_mode)) return FileFailure(kDosAccessDenied, FileCondition::kNotAFolder);
  return open_code;
}

}  // namespace

DosResult DosHostListFolder(const DosFolder& folder, std::string_view only,
                            std::vector<DosDirectoryEntry>& entries) {
  // A descriptor of its own: the listing reads through it and closes it.
  const int fd = openat(folder.handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return CodeOfErrno(kDosNaming);
  return ListOpenDirectory(fd, only, entries);
}

// The folder's owner must be this process's user, the owner of the folder
// that holds it, or root: a folder another user made (a member of a group
// that may write the game directory) is not the run's, whatever it holds.
// And it must be on the same file system, not a mount put in its place.
DosResult DosHostOpenFolder(const DosFolder& in, const std::string& spelling, DosFolder& folder) {
  const int fd =
      openat(in.handle, spelling.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const DosResult code = CodeOfErrno(kDosNaming);
    return WhyNoFolder(in, spelling, code);
  }
  struct stat st;
  struct stat holder;
  DosResult code = kDosOk;
  if (fstat(fd, &st) != 0 || !StatusOfFolder(in.handle, holder)) {
    code = CodeOfErrno(kDosNaming);
  } else if ((st.st_uid != geteuid() && st.st_uid != holder.st_uid && st.st_uid != 0) ||
             st.st_dev != holder.st_dev) {
    code = FileFailure(kDosAccessDenied, FileCondition::kNotYourFolder);
  }
  if (code != kDosOk) {
    close(fd);
    return code;
  }
  folder.handle = fd;
  folder.name = DosNameIn(in, spelling);
  folder.parent = in.handle;
  folder.entry = spelling;
  folder.identity =
      DosFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return kDosOk;
}

DosResult DosHostMakeFolder(const DosFolder& in, const std::string& spelling, DosFolder& folder) {
  const NewEntryWays ways = WaysOfNewEntryIn(in.handle, ".", true);
  if (ways.look.failed()) return ways.look;
  if (mkdirat(in.handle, spelling.c_str(), ways.mode) != 0) return CodeOfErrno(kDosNaming);
  const DosResult code = DosHostOpenFolder(in, spelling, folder);
  if (code == kDosOk) GiveNewEntryItsWays(folder.handle, ways, true);
  return code;
}

void DosHostCloseFolder(DosFolder& folder) {
  if (folder.handle >= 0) close(folder.handle);
  folder.handle = -1;
}

DosResult DosHostOpenReadOnlyIn(DosFile& file, const DosFolder& folder,
                                const std::string& spelling) {
  ResetHandle(file);
  int fd = -1;
  struct stat st;
  const DosResult code =
      OpenRegularFileAt(folder.handle, spelling, O_RDONLY | O_NOATIME, false, fd, st);
  if (code != kDosOk) return code;
  file.fd = fd;
  file.path = DosNameIn(folder, spelling);
  return kDosOk;
}

DosResult DosHostCheckDeletableIn(const DosFolder& folder, const std::string& spelling) {
  return CheckDeletableAt(folder.handle, spelling);
}

DosResult DosHostRemoveIn(const DosFolder& folder, const std::string& spelling) {
  if (unlinkat(folder.handle, spelling.c_str(), 0) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

DosResult DosHostRemoveFolderIn(const DosFolder& in, const std::string& spelling) {
  if (unlinkat(in.handle, spelling.c_str(), AT_REMOVEDIR) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

DosResult DosHostLinkInto(const DosFolder& from, const std::string& spelling, const DosFolder& to,
                          const std::string& new_name) {
  if (linkat(from.handle, spelling.c_str(), to.handle, new_name.c_str(), 0) == 0) return kDosOk;
  // EPERM: "the file system does not support the creation of hard links".
  if (errno == EPERM || IsUnsupported(errno)) return DosResult::OfCode(kDosNoHardLinks);
  return CodeOfErrno(kDosNaming);
}

DosResult DosHostRenameNoReplaceInto(const DosFolder& from, const std::string& spelling,
                                     const DosFolder& to, const std::string& new_name) {
  return RenameNoReplaceAt(from.handle, spelling, to.handle, new_name, [&to, &new_name] {
    std::string taken;
    return NameFree(DosFindEntryIn(to, new_name, taken));
  });
}

DosResult DosHostReplaceInto(const DosFolder& from, const std::string& spelling,
                             const DosFolder& to, const std::string& data_spelling) {
  if (renameat(from.handle, spelling.c_str(), to.handle, data_spelling.c_str()) != 0) {
    return CodeOfErrno(kDosNaming);
  }
  return kDosOk;
}

DosResult DosHostSyncFolder(const DosFolder& folder) {
  if (folder.handle == kDosWorkingDirectory) return DosSyncDirectory(".");
  if (folder.handle < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  // Some file systems cannot flush a directory (EINVAL, ENOTSUP).
  if (fsync(folder.handle) != 0 && !IsUnsupported(errno)) return CodeOfErrno(kDosWriting);
  struct stat st;
  if (fstatat(folder.parent, folder.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return FileFailure(kDosAccessDenied, FileCondition::kFolderMoved);
    return CodeOfErrno(kDosNaming);
  }
  if (!S_ISDIR(st.st_mode) || static_cast<uint64_t>(st.st_dev) != folder.identity.device ||
      static_cast<uint64_t>(st.st_ino) != folder.identity.inode) {
    return FileFailure(kDosAccessDenied, FileCondition::kFolderMoved);
  }
  return kDosOk;
}

DosResult DosHostIdentityIn(const DosFolder& folder, const std::string& spelling,
                            DosFileIdentity& identity) {
  struct stat st;
  if (fstatat(folder.handle, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return CodeOfErrno(kDosNaming);
  }
  identity = DosFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return kDosOk;
}

DosResult DosHostCheckFolderWritable(const DosFolder& folder) {
  if (faccessat(folder.handle, ".", W_OK | X_OK, AT_EACCESS) != 0) return CodeOfErrno(kDosNaming);
  // An append-only folder takes new entries but lets none go.
  if (IsProtectedAt(folder.handle, ".")) {
    return FileFailure(kDosAccessDenied, FileCondition::kProtectedFile);
  }
  return kDosOk;
}
