// The file layer: DOS file services over a Linux file system.
//
// Names. A name is looked up in its directory without regard to ASCII letter
// case. When several entries match, the one spelled exactly as asked wins;
// otherwise the first matching entry in byte order (strcmp) is taken. A
// directory part before the last '/' is used as given.
//
// Read-only. DOS has a read-only attribute; here a file whose owner-write
// permission bit is off counts as read-only. The layer checks the bit itself,
// so the rule holds for root too, whom the kernel would let write.
//
// Host errors and DOS codes. Every failing host call is turned into a code by
// kErrorCodes below, the one place where that happens.

#include "dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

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
//   EIO and any other error          5    100   101
//
// A read that ends early is 100 and a write that stores fewer bytes is 101
// without any host error; a handle that is not open is 103.
struct ErrorCodeRow {
  int host_error;
  uint16_t naming;
  uint16_t reading;
  uint16_t writing;
};

constexpr ErrorCodeRow kErrorCodes[] = {
    {ENOENT, kDosFileNotFound, kDosFileNotFound, kDosFileNotFound},
    {ENOTDIR, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound},
    {ENAMETOOLONG, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound},
    {EMFILE, kDosTooManyOpenFiles, kDosTooManyOpenFiles, kDosTooManyOpenFiles},
    {ENFILE, kDosTooManyOpenFiles, kDosTooManyOpenFiles, kDosTooManyOpenFiles},
    {EACCES, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EPERM, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EROFS, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EEXIST, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EISDIR, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {ELOOP, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {ETXTBSY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EBUSY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {ENOTEMPTY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EXDEV, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EMLINK, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EBADF, kIoFileNotOpen, kIoFileNotOpen, kIoFileNotOpen},
    {ENOSPC, kDosAccessDenied, kIoShortRead, kIoShortWrite},
    {EDQUOT, kDosAccessDenied, kIoShortRead, kIoShortWrite},
    {EFBIG, kDosAccessDenied, kIoShortRead, kIoShortWrite},
};
constexpr ErrorCodeRow kOtherErrors = {0, kDosAccessDenied, kIoShortRead, kIoShortWrite};

uint16_t CodeOfErrno(DosErrorContext context) {
  return DosErrorCode(errno, context);
}

// --- Names -----------------------------------------------------------------

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// A name split into the directory to search and the entry to look for.
struct SplitName {
  std::string prefix;     // the directory part with its trailing '/', or empty
  std::string directory;  // the directory to search
  std::string entry;      // the last component
};

SplitName Split(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return SplitName{{}, std::string(1, '.'), std::string(name)};
  // "/x" is in "/"; "dir/x" in "dir".
  return SplitName{std::string(name.substr(0, slash + 1)),
                   std::string(name.substr(0, slash == 0 ? 1 : slash)),
                   std::string(name.substr(slash + 1))};
}

// Finds the entry that the name means. Returns 0 with its spelling (directory
// part included) in path; 2 when the directory has no such entry; 3 when the
// directory cannot be searched. On 2 and 3, path is the name as given.
uint16_t FindEntry(std::string_view name, std::string& path) {
  path.assign(name);
  SplitName split = Split(name);
  if (split.entry.empty() || split.entry == "." || split.entry == "..") return kDosPathNotFound;
  DIR* directory = opendir(split.directory.c_str());
  if (directory == nullptr) {
    uint16_t code = CodeOfErrno(kDosNaming);
    return code == kDosFileNotFound ? kDosPathNotFound : code;
  }
  std::string best;
  bool exact = false;
  errno = 0;
  while (dirent* entry = readdir(directory)) {
    std::string_view candidate = entry->d_name;
    if (!SameNameIgnoringCase(candidate, split.entry)) continue;
    if (candidate == split.entry) {
      exact = true;
      break;
    }
    if (best.empty() || candidate < std::string_view(best)) best.assign(candidate);
  }
  closedir(directory);
  if (exact) return kDosOk;
  if (best.empty()) return kDosFileNotFound;
  path = split.prefix + best;
  return kDosOk;
}

// --- Entry kinds -------------------------------------------------------------

bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// Whether the entry at path (already resolved) may be deleted: 0, or 5 for a
// directory or a read-only file. A symbolic link is an entry of its own and
// is deleted, not what it points to.
uint16_t CheckDeletablePath(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
  if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
  if (S_ISREG(st.st_mode) && IsReadOnly(st)) return kDosAccessDenied;
  return kDosOk;
}

void ResetHandle(DosFile& file, std::string_view name) {
  file.fd = -1;
  file.name.assign(name);
  file.path.clear();
}

// Past a file-size limit the kernel sends SIGXFSZ, which would end the
// program on the spot; ignored, the write fails with EFBIG (101) instead.
// Set again for every handle that may be written.
void IgnoreFileSizeSignal() {
  signal(SIGXFSZ, SIG_IGN);
}

// --- Renames ---------------------------------------------------------------

// Renames without ever replacing an existing entry of the new spelling. Where
// the file system cannot refuse a replacement itself, a hard link (which
// never replaces) followed by an unlink of the old name does the same.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  if (unlink(from.c_str()) != 0) {
    int saved = errno;
    unlink(to.c_str());
    errno = saved;
    return -1;
  }
  return 0;
}

}  // namespace

uint16_t DosErrorCode(int host_error, DosErrorContext context) {
  const ErrorCodeRow* row = &kOtherErrors;
  for (const ErrorCodeRow& candidate : kErrorCodes) {
    if (candidate.host_error == host_error) {
      row = &candidate;
      break;
    }
  }
  switch (context) {
    case kDosReading:
      return row->reading;
    case kDosWriting:
      return row->writing;
    case kDosNaming:
      break;
  }
  return row->naming;
}

bool DosEntryExists(std::string_view name) {
  std::string path;
  return FindEntry(name, path) == kDosOk;
}

std::string DosResolveName(std::string_view name) {
  std::string path;
  if (FindEntry(name, path) != kDosOk) return "";
  return path;
}

uint16_t DosOpenExisting(DosFile& file, std::string_view name) {
  ResetHandle(file, name);
  IgnoreFileSizeSignal();
  std::string path;
  uint16_t code = FindEntry(name, path);
  if (code != kDosOk) return code;
  // O_NONBLOCK keeps a FIFO or device of that name from blocking the open;
  // only regular files are accepted below.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return CodeOfErrno(kDosNaming);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    code = CodeOfErrno(kDosNaming);
  } else if (!S_ISREG(st.st_mode) || IsReadOnly(st)) {
    code = kDosAccessDenied;
  } else if (fcntl(fd, F_SETFL, 0) != 0) {
    code = CodeOfErrno(kDosNaming);
  }
  if (code != kDosOk) {
    close(fd);
    return code;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  file.fd = fd;
  file.path = path;
  return kDosOk;
}

uint16_t DosCreate(DosFile& file, std::string_view name) {
  ResetHandle(file, name);
  IgnoreFileSizeSignal();
  std::string path;
  uint16_t code = FindEntry(name, path);
  if (code == kDosOk) {
    // An entry of that name exists: a stale file or a link. Either is
    // removed; writing through it could reach a file elsewhere.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
    bool replaceable = S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && !IsReadOnly(st));
    if (!replaceable) return kDosAccessDenied;
    if (unlink(path.c_str()) != 0) return CodeOfErrno(kDosNaming);
  } else if (code != kDosFileNotFound) {
    return code;
  }
  // O_EXCL with O_NOFOLLOW: should anything appear under the name meanwhile,
  // the create fails instead of opening it.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return CodeOfErrno(kDosNaming);
  file.fd = fd;
  file.path = path;
  return kDosOk;
}

uint16_t DosClose(DosFile& file) {
  if (file.fd < 0) return kIoFileNotOpen;
  int result = close(file.fd);
  file.fd = -1;
  // Linux releases the descriptor even when close reports an error.
  if (result != 0 && errno != EINTR) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

uint16_t DosRead(DosFile& file, void* buffer, size_t size) {
  if (file.fd < 0) return kIoFileNotOpen;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t got = read(file.fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CodeOfErrno(kDosReading);
    if (got == 0) return kIoShortRead;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return kDosOk;
}

uint16_t DosWrite(DosFile& file, const void* buffer, size_t size) {
  if (file.fd < 0) return kIoFileNotOpen;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    ssize_t put = write(file.fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return CodeOfErrno(kDosWriting);
    if (put == 0) return kIoShortWrite;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return kDosOk;
}

uint16_t DosFileSize(DosFile& file, int64_t& size) {
  size = 0;
  if (file.fd < 0) return kIoFileNotOpen;
  struct stat st;
  if (fstat(file.fd, &st) != 0) return CodeOfErrno(kDosNaming);
  size = st.st_size;
  return kDosOk;
}

uint16_t DosFlush(DosFile& file) {
  if (file.fd < 0) return kIoFileNotOpen;
  if (fsync(file.fd) != 0) return CodeOfErrno(kDosWriting);
  return kDosOk;
}

void DosCopyOwnerAndMode(DosFile& from, DosFile& to) {
  struct stat st;
  if (from.fd < 0 || to.fd < 0 || fstat(from.fd, &st) != 0) return;
  // The owner first: a change of owner clears set-id bits, which are not
  // copied anyway.
  if (fchown(to.fd, st.st_uid, st.st_gid) != 0) {
    // Not root: the new file stays the caller's.
  }
  fchmod(to.fd, st.st_mode & 0777);
}

void DosStartFlush(DosFile& file) {
  if (file.fd >= 0) sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void DosForgetReadPart(DosFile& file) {
  if (file.fd < 0) return;
  off_t position = lseek(file.fd, 0, SEEK_CUR);
  if (position > 0) posix_fadvise(file.fd, 0, position, POSIX_FADV_DONTNEED);
}

uint16_t DosCheckDelete(std::string_view name) {
  std::string path;
  uint16_t code = FindEntry(name, path);
  if (code != kDosOk) return code;
  return CheckDeletablePath(path);
}

uint16_t DosDelete(std::string_view name) {
  std::string path;
  uint16_t code = FindEntry(name, path);
  if (code == kDosOk) code = CheckDeletablePath(path);
  if (code != kDosOk) return code;
  if (unlink(path.c_str()) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

uint16_t DosRename(std::string_view old_name, std::string_view new_name) {
  std::string old_path;
  uint16_t code = FindEntry(old_name, old_path);
  if (code != kDosOk) return code;
  std::string new_path;
  code = FindEntry(new_name, new_path);
  if (code == kDosOk) return kDosAccessDenied;  // the new name is taken, in some spelling
  if (code != kDosFileNotFound) return code;
  if (RenameNoReplace(old_path, new_path) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

uint16_t DosReplace(std::string_view temp_name, std::string_view data_name) {
  std::string temp_path;
  uint16_t code = FindEntry(temp_name, temp_path);
  if (code != kDosOk) return code;
  std::string data_path;
  code = FindEntry(data_name, data_path);
  if (code == kDosOk) code = CheckDeletablePath(data_path);
  if (code != kDosOk) return code;
  // rename(2) swaps the name over in one step: no instant without a file of
  // that name, and the spelling of the data file stays.
  if (rename(temp_path.c_str(), data_path.c_str()) != 0) return CodeOfErrno(kDosNaming);
  return DosSyncDirectory(data_path);
}

uint16_t DosSyncDirectory(std::string_view name) {
  SplitName split = Split(name);
  int fd = open(split.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    uint16_t code = CodeOfErrno(kDosNaming);
    return code == kDosFileNotFound ? kDosPathNotFound : code;
  }
  uint16_t code = fsync(fd) == 0 ? kDosOk : CodeOfErrno(kDosWriting);
  close(fd);
  return code;
}
