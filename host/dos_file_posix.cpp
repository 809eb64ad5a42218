// The file layer's host part on Linux.
//
// Read-only. DOS has a read-only attribute; here a file whose owner-write
// permission bit is off counts as read-only. The layer checks the bit itself,
// so the rule holds for root too, whom the kernel would let write.
//
// Host errors and DOS codes. Every failing host call is turned into a code by
// kErrorCodes below, the one place where that happens.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
//   EIO and any other error          5    100   101
//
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
    // The codes of any other error, with words of their own.
    {EIO, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kInputOutputError},
    {EINTR, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kInterrupted},
    {ENOTSUP, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kNotSupported},
    {ENOSYS, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kNotSupported},
};
constexpr DosErrorCodeRow kOtherErrors = {0, kDosAccessDenied, kIoShortRead, kIoShortWrite,
                                          FileCondition::kUnknown};

uint16_t CodeOfErrno(DosErrorContext context) {
  return DosErrorCode(errno, context);
}

bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// An append-only or immutable entry (chattr +a, +i): the kernel refuses to
// delete it, rename it away or open it for writing, even for root. Where the
// flags cannot be read (a file system without them), it is not.
bool IsProtected(const std::string& path) {
  int fd =
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NOATIME);
  if (fd < 0 && errno == EPERM) {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return false;
  int flags = 0;
  const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

void ResetHandle(DosFile& file) {
  file.fd = -1;
  file.path.clear();
}

// Past a file-size limit the kernel sends SIGXFSZ, which would end the
// program on the spot; ignored, the write fails with EFBIG (101) instead.
// Set again for every handle that may be written.
void IgnoreFileSizeSignal() {
  signal(SIGXFSZ, SIG_IGN);
}

// The errors of a call that the file system does not offer.
bool IsUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// A name as one word of a shell command line.
std::string ShellQuoted(const std::string& name) {
  if (name.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/-") ==
      std::string::npos) {
    return name;
  }
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The mode bits a converted file keeps: permissions with set-uid, set-gid
// and sticky.
constexpr mode_t kKeptModeBits = 07777;

// One extended attribute of a file: its name ("user.origin",
// "system.posix_acl_access") and its value, byte for byte.
struct ExtendedAttribute {
  std::string name;
  std::string value;
};

const ExtendedAttribute* FindAttribute(const std::vector<ExtendedAttribute>& attributes,
                                       const std::string& name) {
  for (const ExtendedAttribute& attribute : attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

// The names of the file's extended attributes that this process may see
// (trusted.* only for root). A file system without them has none.
uint16_t ListAttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  std::string buffer;
  for (;;) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return IsUnsupported(errno) ? kDosOk : CodeOfErrno(kDosNaming);
    buffer.resize(static_cast<size_t>(size));
    if (size == 0) return kDosOk;
    size = flistxattr(fd, buffer.data(), buffer.size());
    if (size < 0 && errno == ERANGE) continue;  // grew in between
    if (size < 0) return IsUnsupported(errno) ? kDosOk : CodeOfErrno(kDosNaming);
    buffer.resize(static_cast<size_t>(size));
    break;
  }
  for (size_t at = 0; at < buffer.size();) {
    const size_t end = buffer.find('\0', at);
    const size_t length = (end == std::string::npos ? buffer.size() : end) - at;
    if (length > 0) names.emplace_back(buffer, at, length);
    at += length + 1;
  }
  return kDosOk;
}

// Every extended attribute of the file that this process may read, with its
// value. One that vanishes between the listing and the read is left out.
uint16_t ReadExtendedAttributes(int fd, std::vector<ExtendedAttribute>& attributes) {
  attributes.clear();
  std::vector<std::string> names;
  uint16_t code = ListAttributeNames(fd, names);
  if (code != kDosOk) return code;
  for (const std::string& name : names) {
    std::string value;
    for (;;) {
      ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
      if (size >= 0) {
        value.resize(static_cast<size_t>(size));
        size = size == 0 ? 0 : fgetxattr(fd, name.c_str(), value.data(), value.size());
      }
      if (size < 0 && errno == ERANGE) continue;
      if (size < 0 && (errno == ENODATA || IsUnsupported(errno))) break;
      if (size < 0) return CodeOfErrno(kDosNaming);
      value.resize(static_cast<size_t>(size));
      attributes.push_back(ExtendedAttribute{name, value});
      break;
    }
  }
  return kDosOk;
}

// An access ACL as setfacl writes it ("u::rw-,u:1000:r--,g::r--,m::r--,o::---"),
// from the kernel's form of system.posix_acl_access: a 4-byte version (2),
// then 8-byte entries of tag, permissions and id, little-endian. Empty when
// the value is not in that form.
std::string AclText(const std::string& value) {
  struct AclTag {
    uint16_t tag;
    const char* prefix;
    bool has_id;
  };
  constexpr AclTag kTags[] = {{0x01, "u:", false}, {0x02, "u:", true},  {0x04, "g:", false},
                              {0x08, "g:", true},  {0x10, "m:", false}, {0x20, "o:", false}};
  auto little = [&value](size_t at, size_t bytes) {
    uint32_t number = 0;
    for (size_t i = 0; i < bytes; ++i) {
      number |= static_cast<uint32_t>(static_cast<uint8_t>(value[at + i])) << (8 * i);
    }
    return number;
  };
  if (value.size() < 4 || (value.size() - 4) % 8 != 0 || little(0, 4) != 2) return "";
  std::string text;
  for (size_t at = 4; at < value.size(); at += 8) {
    const uint32_t tag = little(at, 2);
    const uint32_t permissions = little(at + 2, 2);
    const AclTag* known = nullptr;
    for (const AclTag& candidate : kTags) {
      if (candidate.tag == tag) known = &candidate;
    }
    if (known == nullptr) return "";
    if (!text.empty()) text += ',';
    text += known->prefix;
    if (known->has_id) text += std::to_string(little(at + 4, 4));
    text += ':';
    text += permissions & 4 ? 'r' : '-';
    text += permissions & 2 ? 'w' : '-';
    text += permissions & 1 ? 'x' : '-';
  }
  return text;
}

std::string HexValue(const std::string& value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex = "0x";
  for (char c : value) {
    hex += kDigits[static_cast<uint8_t>(c) >> 4];
    hex += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return hex;
}

// The shell commands that give the file under `name` what `wanted` and
// `wanted_attributes` describe, where `got` and `got_attributes` differ:
// chown, then chmod (chown clears set-uid), then setfacl for the ACL,
// setfattr for every other attribute, setfattr -x for one that should not be
// there. Empty when nothing differs.
std::string RepairCommand(const std::string& path, const struct stat& wanted,
                          const struct stat& got,
                          const std::vector<ExtendedAttribute>& wanted_attributes,
                          const std::vector<ExtendedAttribute>& got_attributes) {
  const std::string name = ShellQuoted(path);
  std::vector<std::string> commands;
  if (got.st_uid != wanted.st_uid || got.st_gid != wanted.st_gid ||
      (got.st_mode & kKeptModeBits) != (wanted.st_mode & kKeptModeBits)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(wanted.st_mode & kKeptModeBits));
    commands.push_back("chown " + std::to_string(wanted.st_uid) + ":" +
                       std::to_string(wanted.st_gid) + " " + name);
    commands.push_back(std::string("chmod ") + mode + " " + name);
  }
  for (const ExtendedAttribute& attribute : wanted_attributes) {
    const ExtendedAttribute* kept = FindAttribute(got_attributes, attribute.name);
    if (kept != nullptr && kept->value == attribute.value) continue;
    const std::string acl =
        attribute.name == "system.posix_acl_access" ? AclText(attribute.value) : "";
    if (!acl.empty()) {
      commands.push_back("setfacl --set " + acl + " " + name);
    } else if (attribute.value.empty()) {
      commands.push_back("setfattr -n " + ShellQuoted(attribute.name) + " " + name);
    } else {
      commands.push_back("setfattr -n " + ShellQuoted(attribute.name) + " -v " +
                         HexValue(attribute.value) + " " + name);
    }
  }
  for (const ExtendedAttribute& attribute : got_attributes) {
    if (FindAttribute(wanted_attributes, attribute.name) == nullptr) {
      commands.push_back("setfattr -x " + ShellQuoted(attribute.name) + " " + name);
    }
  }
  std::string repair;
  for (const std::string& command : commands) {
    if (!repair.empty()) repair += "; ";
    repair += command;
  }
  return repair;
}

}  // namespace

uint16_t DosErrorCode(int host_error, DosErrorContext context) {
  return DosCodeFromTable(kErrorCodes, kOtherErrors, host_error, context);
}

// --- Primitives on resolved names --------------------------------------------

uint16_t DosHostListMatches(const std::string& directory, std::string_view entry,
                            std::vector<std::string>& matches) {
  DIR* stream = opendir(directory.c_str());
  if (stream == nullptr) return CodeOfErrno(kDosNaming);
  // readdir gives NULL both at the end and on a failing read of the
  // directory; only errno tells them apart. A listing that broke off says
  // nothing about the names it did not reach.
  for (;;) {
    errno = 0;
    dirent* candidate = readdir(stream);
    if (candidate == nullptr) break;
    if (DosSameNameIgnoringCase(candidate->d_name, entry)) matches.emplace_back(candidate->d_name);
  }
  const uint16_t code = errno == 0 ? kDosOk : CodeOfErrno(kDosNaming);
  closedir(stream);
  return code;
}

uint16_t DosHostCheckDeletable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
  if (S_ISDIR(st.st_mode)) return FileFailure(kDosAccessDenied, FileCondition::kIsDirectory);
  if (!S_ISREG(st.st_mode)) return kDosOk;
  if (IsReadOnly(st)) return FileFailure(kDosAccessDenied, FileCondition::kReadOnlyFile);
  if (IsProtected(path)) return FileFailure(kDosAccessDenied, FileCondition::kProtectedFile);
  return kDosOk;
}

uint16_t DosHostCheckReplaceable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
  if (S_ISLNK(st.st_mode)) return kDosOk;
  if (!S_ISREG(st.st_mode)) {
    return FileFailure(kDosAccessDenied, S_ISDIR(st.st_mode) ? FileCondition::kIsDirectory
                                                             : FileCondition::kNotRegularFile);
  }
  return DosHostCheckDeletable(path);
}

uint16_t DosHostRemove(const std::string& path) {
  if (unlink(path.c_str()) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

// Where the file system cannot refuse a replacement itself, a hard link
// (which never replaces) followed by an unlink of the old name does the same.
//
// FAT and exFAT (through FUSE, or a kernel driver without RENAME_NOREPLACE)
// have neither: there the new name is looked up once more, without regard to
// case as those file systems match names, and a plain rename follows. Between
// the look-up and the rename another program could create the name and lose
// it to the rename; that is safe enough here, since the converters run while
// the game is stopped and are then the only writers in its directory (the
// caller, DosRename, has made the same look-up just before).
uint16_t DosHostRenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kDosOk;
  if (!IsUnsupported(errno)) return CodeOfErrno(kDosNaming);
  if (link(from.c_str(), to.c_str()) != 0) {
    // EPERM: "the file system does not support the creation of hard links".
    if (errno != EPERM && !IsUnsupported(errno)) return CodeOfErrno(kDosNaming);
    std::string taken;
    uint16_t code = DosFindEntry(to, taken);
    if (code == kDosOk) return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
    if (code != kDosFileNotFound) return code;
    if (rename(from.c_str(), to.c_str()) != 0) return CodeOfErrno(kDosNaming);
    return kDosOk;
  }
  if (unlink(from.c_str()) != 0) {
    uint16_t code = CodeOfErrno(kDosNaming);
    unlink(to.c_str());
    return code;
  }
  return kDosOk;
}

uint16_t DosHostReplace(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

// --- Open files --------------------------------------------------------------

uint16_t DosOpenExisting(DosFile& file, std::string_view name) {
  ResetHandle(file);
  IgnoreFileSizeSignal();
  std::string path;
  uint16_t code = DosFindEntry(name, path);
  // A directory, a read-only or a protected file is refused before the
  // open, with the same reason on every host.
  if (code == kDosOk) code = DosHostCheckDeletable(path);
  if (code != kDosOk) return code;
  // O_NONBLOCK keeps a FIFO or device of that name from blocking the open;
  // only regular files are accepted below.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return CodeOfErrno(kDosNaming);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    code = CodeOfErrno(kDosNaming);
  } else if (!S_ISREG(st.st_mode)) {
    code = FileFailure(kDosAccessDenied, FileCondition::kNotRegularFile);
  } else if (IsReadOnly(st)) {
    code = FileFailure(kDosAccessDenied, FileCondition::kReadOnlyFile);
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

uint16_t DosOpenReadOnly(DosFile& file, std::string_view name) {
  ResetHandle(file);
  std::string path;
  uint16_t code = DosFindEntry(name, path);
  if (code != kDosOk) return code;
  // O_NOATIME is allowed only to the file's owner (and root); without it the
  // open is the same.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOATIME);
  if (fd < 0 && errno == EPERM)
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return CodeOfErrno(kDosNaming);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    code = CodeOfErrno(kDosNaming);
  } else if (!S_ISREG(st.st_mode)) {
    code = FileFailure(kDosAccessDenied, S_ISDIR(st.st_mode) ? FileCondition::kIsDirectory
                                                             : FileCondition::kNotRegularFile);
  }
  if (code != kDosOk) {
    close(fd);
    return code;
  }
  file.fd = fd;
  file.path = path;
  return kDosOk;
}

uint16_t DosReadAt(DosFile& file, int64_t position, void* buffer, size_t size) {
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

uint16_t DosCreate(DosFile& file, std::string_view name) {
  ResetHandle(file);
  IgnoreFileSizeSignal();
  std::string path;
  uint16_t code = DosFindEntry(name, path);
  if (code == kDosOk) {
    // An entry of that name exists: a stale file or a link. Either is
    // removed; writing through it could reach a file elsewhere.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
    code = DosHostCheckReplaceable(path);
    if (code != kDosOk) return code;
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
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  int result = close(file.fd);
  file.fd = -1;
  // Linux releases the descriptor even when close reports an error.
  if (result != 0 && errno != EINTR) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

uint16_t DosRead(DosFile& file, void* buffer, size_t size) {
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

uint16_t DosWrite(DosFile& file, const void* buffer, size_t size) {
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

uint16_t DosFileSize(DosFile& file, int64_t& size) {
  size = 0;
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  struct stat st;
  if (fstat(file.fd, &st) != 0) return CodeOfErrno(kDosNaming);
  size = st.st_size;
  return kDosOk;
}

uint16_t DosFlush(DosFile& file) {
  if (file.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  if (fsync(file.fd) != 0) return CodeOfErrno(kDosWriting);
  return kDosOk;
}

// Owner, group and mode first, in this order: a change of owner clears the
// set-uid and set-gid bits (and a file capability), so the mode with those
// bits and the extended attributes come after it. The ACL is an extended
// attribute (system.posix_acl_access) and is copied with the others; the
// mode is set last, and chmod on a file with an ACL sets its mask from the
// group bits, which are the old file's mask. Any call may be refused
// (another owner needs root, a security.* attribute a capability, FAT keeps
// none of these); what counts is the result, compared after.
uint16_t DosCopyOwnerAndMode(DosFile& from, DosFile& to, std::string& repair) {
  repair.clear();
  if (from.fd < 0 || to.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  struct stat wanted;
  if (fstat(from.fd, &wanted) != 0) return CodeOfErrno(kDosNaming);
  std::vector<ExtendedAttribute> wanted_attributes;
  uint16_t code = ReadExtendedAttributes(from.fd, wanted_attributes);
  if (code != kDosOk) return code;

  if (fchown(to.fd, wanted.st_uid, wanted.st_gid) != 0) {
    // Seen in the result below.
  }
  std::vector<ExtendedAttribute> present;
  code = ReadExtendedAttributes(to.fd, present);
  if (code != kDosOk) return code;
  for (const ExtendedAttribute& attribute : present) {
    // One the old file lacks: an ACL the directory's default ACL gave the
    // new file, for instance.
    if (FindAttribute(wanted_attributes, attribute.name) == nullptr) {
      fremovexattr(to.fd, attribute.name.c_str());
    }
  }
  for (const ExtendedAttribute& attribute : wanted_attributes) {
    fsetxattr(to.fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0);
  }
  if (fchmod(to.fd, wanted.st_mode & kKeptModeBits) != 0) {
    // Seen in the result below.
  }

  struct stat got;
  if (fstat(to.fd, &got) != 0) return CodeOfErrno(kDosNaming);
  std::vector<ExtendedAttribute> got_attributes;
  code = ReadExtendedAttributes(to.fd, got_attributes);
  if (code != kDosOk) return code;
  repair = RepairCommand(from.path, wanted, got, wanted_attributes, got_attributes);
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

uint16_t DosSyncDirectory(std::string_view name) {
  int fd = open(DosDirectoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    uint16_t code = CodeOfErrno(kDosNaming);
    return code == kDosFileNotFound ? kDosPathNotFound : code;
  }
  // Some file systems cannot flush a directory (EINVAL, ENOTSUP); their
  // renames are as durable as they can make them.
  uint16_t code = kDosOk;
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
static uint16_t AppendByReplacing(std::string_view name, std::string_view text) {
  DosFile old_file;
  uint16_t code = DosOpenReadOnly(old_file, name);
  int64_t size = 0;
  if (code == kDosOk) code = DosFileSize(old_file, size);
  std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  if (code == kDosOk && size > 0) code = DosReadAt(old_file, 0, bytes.data(), bytes.size());
  DosClose(old_file);
  if (code != kDosOk) return code;
  bytes.append(text);
  const std::string temp = ReplacementName(name);
  DosFile new_file;
  code = DosCreate(new_file, temp);
  if (code == kDosOk) code = DosWrite(new_file, bytes.data(), bytes.size());
  if (code == kDosOk) code = DosFlush(new_file);
  const uint16_t close_code = DosClose(new_file);
  if (code == kDosOk) code = close_code;
  if (code == kDosOk) code = DosReplace(temp, name);
  return code;
}

uint16_t DosAppendDurably(std::string_view name, std::string_view text) {
  IgnoreFileSizeSignal();
  std::string path;
  uint16_t code = DosFindEntry(name, path);
  if (code != kDosOk && code != kDosFileNotFound) return code;
  const bool create = code == kDosFileNotFound;
  code = kDosOk;
  // O_NOFOLLOW: a link under the name is refused (ELOOP), never written
  // through; O_NONBLOCK keeps a FIFO from blocking the open. Not O_APPEND,
  // which FUSE FAT refuses outright: the write goes at the end a seek finds,
  // the same for the one writer the run lock allows.
  int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (create) flags |= O_CREAT | O_EXCL;
  int fd = open(path.c_str(), flags, 0666);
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
  } else if (fcntl(fd, F_SETFL, 0) != 0) {
    code = CodeOfErrno(kDosNaming);
  }
  DosFile file;
  file.fd = fd;
  file.path = path;
  bool extending_refused = false;
  if (code == kDosOk && lseek(fd, 0, SEEK_END) < 0) code = CodeOfErrno(kDosNaming);
  if (code == kDosOk) {
    code = DosWrite(file, text.data(), text.size());
    extending_refused = code != kDosOk && errno == EPERM && st.st_size > 0;
  }
  if (code == kDosOk && fdatasync(fd) != 0) code = CodeOfErrno(kDosWriting);
  const uint16_t close_code = DosClose(file);
  if (extending_refused) return AppendByReplacing(name, text);
  if (code == kDosOk) code = close_code;
  if (code == kDosOk && create) code = DosSyncDirectory(path);
  return code;
}

uint16_t DosDescribeOwnerAndMode(std::string_view name, DosOwnerAndMode& info) {
  info = DosOwnerAndMode{};
  std::string path;
  uint16_t code = DosFindEntry(name, path);
  if (code != kDosOk) return code;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
  info.known = true;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.mode = st.st_mode & 07777;
  return kDosOk;
}

uint16_t DosCheckWriteAccess(std::string_view name) {
  const std::string path = DosResolveName(name);
  if (path.empty()) return FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile);
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    return CodeOfErrno(kDosNaming);
  }
  return kDosOk;
}

bool DosOwnerWouldBeKept(std::string_view name) {
  const std::string path = DosResolveName(name);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return true;
  if (geteuid() == 0) return true;
  if (st.st_uid != geteuid()) return false;
  if (st.st_gid == getegid()) return true;
  std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  return std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
}

void DosRoomForNewFiles(std::string_view name, int64_t& free_bytes, int64_t& largest_file) {
  struct statvfs disk;
  free_bytes = -1;
  if (statvfs(DosDirectoryOf(name).c_str(), &disk) == 0) {
    // Root may also use the blocks a file system keeps back for it.
    const fsblkcnt_t blocks = geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
    free_bytes = static_cast<int64_t>(blocks) * static_cast<int64_t>(disk.f_frsize);
  }
  struct rlimit limit;
  largest_file = -1;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    largest_file = static_cast<int64_t>(limit.rlim_cur);
  }
}

uint16_t DosCheckDirectoryWritable(std::string_view name) {
  const std::string directory = DosDirectoryOf(name);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return CodeOfErrno(kDosNaming);
  }
  // An append-only directory takes new entries but lets none go.
  if (IsProtected(directory)) return FileFailure(kDosAccessDenied, FileCondition::kProtectedFile);
  return kDosOk;
}

uint16_t DosChangeDirectory(std::string_view path) {
  if (chdir(std::string(path).c_str()) != 0) {
    uint16_t code = CodeOfErrno(kDosNaming);
    return code == kDosFileNotFound ? kDosPathNotFound : code;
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

// --- What stands around a run ------------------------------------------------

namespace {

// The run lock's descriptor of the game directory, open for the rest of the
// process's life (never inherited by a program this one might start).
int g_run_lock_fd = -1;

bool LockNotOffered(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS ||
         error == EINVAL;
}

// The pid of the process whose flock() write lock /proc/locks lists for the
// file of that device and inode: 0 when none is listed; -1 when
// /proc/locks cannot be read. Its lines read
// "1: FLOCK  ADVISORY  WRITE 17569 fe:00:247066 0 EOF", the device as
// major:minor in hexadecimal.
int64_t FlockHolderOf(dev_t device, ino_t inode) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return -1;
  int64_t holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16], mode[16], access[16];
    long long pid = 0;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode_number = 0;
    // Blocked waiters are listed as "1: -> FLOCK ..."; they hold nothing.
    if (std::sscanf(line, "%*d: %15s %15s %15s %lld %x:%x:%llu", kind, mode, access, &pid,
                    &major_number, &minor_number, &inode_number) != 7) {
      continue;
    }
    if (std::strcmp(kind, "FLOCK") == 0 && std::strcmp(access, "WRITE") == 0 &&
        major_number == major(device) && minor_number == minor(device) &&
        inode_number == static_cast<unsigned long long>(inode)) {
      holder = pid > 0 ? pid : 0;
    }
  }
  std::fclose(locks);
  return holder;
}

// The current directory's device and inode.
uint16_t CurrentDirectoryIdentity(struct stat& st) {
  if (stat(".", &st) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

// The base name of a process's executable ("convert07"), or its comm when
// the link cannot be read; empty when neither can.
std::string ExecutableNameOf(const std::string& process_dir) {
  char target[4096];
  ssize_t length = readlink((process_dir + "/exe").c_str(), target, sizeof target - 1);
  std::string path;
  if (length > 0) {
    path.assign(target, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path.substr(path.find_last_of('/') + 1);
  }
  return "";
}

std::string CommandNameOf(const std::string& process_dir) {
  FILE* comm = std::fopen((process_dir + "/comm").c_str(), "re");
  if (comm == nullptr) return "";
  char name[64] = "";
  if (std::fgets(name, sizeof name, comm) == nullptr) name[0] = '\0';
  std::fclose(comm);
  std::string text(name);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool IsConverter(const std::string& process_dir) {
  std::string name = ExecutableNameOf(process_dir);
  if (name.empty()) name = CommandNameOf(process_dir);
  return name == "convert07" || name == "convertb3";
}

// Whether one of the process's descriptors is the file. False also when
// they cannot be looked at; `seen` then stays false.
// The files looked for: each one's device and inode.
struct SoughtFile {
  dev_t device;
  ino_t inode;
  size_t index;  // into the caller's names
};

// Marks in `held` each sought file that one of the process's descriptors
// refers to. `seen`: the descriptors could be listed.
void MarkDescriptorsHolding(const std::string& process_dir, const std::vector<SoughtFile>& files,
                            std::vector<bool>& held, bool& seen) {
  const std::string fd_dir = process_dir + "/fd";
  DIR* descriptors = opendir(fd_dir.c_str());
  seen = descriptors != nullptr;
  if (descriptors == nullptr) return;
  while (dirent* entry = readdir(descriptors)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st;
    if (stat((fd_dir + "/" + entry->d_name).c_str(), &st) != 0) continue;
    for (const SoughtFile& file : files) {
      if (st.st_dev == file.device && st.st_ino == file.inode) held[file.index] = true;
    }
  }
  closedir(descriptors);
}

// Marks each sought file the process has mapped into its memory. Lines of
// /proc/PID/maps: "start-end perms offset major:minor inode path", the
// device in hexadecimal.
void MarkMappingsHolding(const std::string& process_dir, const std::vector<SoughtFile>& files,
                         std::vector<bool>& held) {
  FILE* maps = std::fopen((process_dir + "/maps").c_str(), "re");
  if (maps == nullptr) return;
  char line[4608];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode_number = 0;
    if (std::sscanf(line, "%*x-%*x %*s %*x %x:%x %llu", &major_number, &minor_number,
                    &inode_number) == 3) {
      for (const SoughtFile& file : files) {
        if (inode_number == static_cast<unsigned long long>(file.inode) &&
            major_number == major(file.device) && minor_number == minor(file.device)) {
          held[file.index] = true;
        }
      }
    }
    // A line longer than the buffer: skip its rest.
    while (std::strchr(line, '\n') == nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
    }
  }
  std::fclose(maps);
}

DosEntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return kDosRegularFile;
  if (S_ISDIR(mode)) return kDosDirectory;
  if (S_ISLNK(mode)) return kDosSymbolicLink;
  return kDosOtherKind;
}

}  // namespace

uint16_t DosTakeRunLock(DosRunLock& lock) {
  lock = DosRunLock{};
  if (g_run_lock_fd >= 0) {
    lock.state = kDosRunLockTaken;
    return kDosOk;
  }
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return CodeOfErrno(kDosNaming);
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    g_run_lock_fd = fd;
    lock.state = kDosRunLockTaken;
    return kDosOk;
  }
  const int error = errno;
  if (error == EWOULDBLOCK) {
    lock.state = kDosRunLockHeld;
    struct stat st;
    if (fstat(fd, &st) == 0)
      lock.holder_pid = std::max<int64_t>(FlockHolderOf(st.st_dev, st.st_ino), 0);
    close(fd);
    return kDosOk;
  }
  close(fd);
  if (LockNotOffered(error)) return kDosOk;  // kDosRunLockNotOffered
  return DosErrorCode(error, kDosNaming);
}

uint16_t DosLookAtRunLock(DosRunLock& lock) {
  lock = DosRunLock{};
  struct stat st;
  uint16_t code = CurrentDirectoryIdentity(st);
  if (code != kDosOk) return code;
  if (g_run_lock_fd >= 0) {
    lock.state = kDosRunLockTaken;
    return kDosOk;
  }
  const int64_t holder = FlockHolderOf(st.st_dev, st.st_ino);
  if (holder < 0) return kDosOk;  // no /proc/locks: the look cannot tell
  lock.state = holder > 0 ? kDosRunLockHeld : kDosRunLockTaken;
  lock.holder_pid = holder;
  return kDosOk;
}

uint16_t DosFindFileHolders(std::string_view name, std::vector<DosFileHolder>& holders,
                            int& processes_not_seen) {
  holders.clear();
  std::string path;
  const uint16_t code = DosFindEntry(name, path);
  if (code != kDosOk) return code;
  std::vector<std::vector<DosFileHolder>> found;
  const std::string names[] = {path};
  DosFindHoldersOfFiles(names, found, processes_not_seen);
  holders = std::move(found.front());
  return kDosOk;
}

void DosFindHoldersOfFiles(std::span<const std::string> names,
                           std::vector<std::vector<DosFileHolder>>& holders,
                           int& processes_not_seen) {
  holders.assign(names.size(), {});
  processes_not_seen = 0;
  std::vector<SoughtFile> files;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string path;
    struct stat st;
    if (DosFindEntry(names[i], path) == kDosOk && stat(path.c_str(), &st) == 0) {
      files.push_back(SoughtFile{st.st_dev, st.st_ino, i});
    }
  }
  if (files.empty()) return;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return;  // nothing can be seen
  const pid_t self = getpid();
  while (dirent* entry = readdir(processes)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string process_dir = std::string("/proc/") + entry->d_name;
    std::vector<bool> held(names.size(), false);
    bool seen = false;
    MarkDescriptorsHolding(process_dir, files, held, seen);
    if (!seen) {
      // Gone meanwhile, or another user's: only the latter is a blind spot.
      if (errno == EACCES || errno == EPERM) ++processes_not_seen;
      continue;
    }
    MarkMappingsHolding(process_dir, files, held);
    if (std::find(held.begin(), held.end(), true) == held.end() || IsConverter(process_dir)) {
      continue;
    }
    const std::string process_name = CommandNameOf(process_dir);
    for (size_t i = 0; i < names.size(); ++i) {
      if (held[i]) holders[i].push_back(DosFileHolder{pid, process_name});
    }
  }
  closedir(processes);
}

uint16_t DosDescribeEntry(std::string_view name, DosEntryInfo& info) {
  info = DosEntryInfo{};
  uint16_t code = DosFindEntry(name, info.path);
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

// --- The kept folder ---------------------------------------------------------

uint16_t DosMakeDirectory(std::string_view name) {
  std::string path;
  const uint16_t found = DosFindEntry(name, path);
  if (found == kDosOk) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
    if (S_ISDIR(st.st_mode)) return kDosOk;
    return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
  }
  if (found != kDosFileNotFound) return found;
  if (mkdir(path.c_str(), 0777) != 0) return CodeOfErrno(kDosNaming);
  return DosSyncDirectory(path);
}

uint16_t DosRemoveDirectory(std::string_view name) {
  std::string path;
  const uint16_t code = DosFindEntry(name, path);
  if (code != kDosOk) return code;
  if (rmdir(path.c_str()) != 0) return CodeOfErrno(kDosNaming);
  return kDosOk;
}

uint16_t DosLink(std::string_view existing_name, std::string_view new_name) {
  std::string existing;
  uint16_t code = DosFindEntry(existing_name, existing);
  if (code != kDosOk) return code;
  std::string taken;
  code = DosFindEntry(new_name, taken);
  if (code == kDosOk) return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
  if (code != kDosFileNotFound) return code;
  if (link(existing.c_str(), taken.c_str()) == 0) return kDosOk;
  // EPERM: "the file system does not support the creation of hard links".
  if (errno == EPERM || IsUnsupported(errno)) return kDosNoHardLinks;
  return CodeOfErrno(kDosNaming);
}

bool DosSameFile(std::string_view a, std::string_view b) {
  std::string path_a;
  std::string path_b;
  if (DosFindEntry(a, path_a) != kDosOk || DosFindEntry(b, path_b) != kDosOk) return false;
  struct stat st_a;
  struct stat st_b;
  if (lstat(path_a.c_str(), &st_a) != 0 || lstat(path_b.c_str(), &st_b) != 0) return false;
  return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}
