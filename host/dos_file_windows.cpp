// The file layer's host part on Windows: the file operations. The run lock
// and the holders of a file are in dos_file_run_lock_windows.cpp.
//
// Names. Windows matches names without regard to case itself; the layer
// still lists the directory and picks the entry by the same rule as on
// Linux, so that a directory that does hold several spellings (a folder
// with case-sensitivity on, or a Linux directory seen through Wine) gives
// the same answer. Names are UTF-8 here and UTF-16 for the system.
//
// Read-only is the read-only attribute. The layer checks it itself before a
// delete or a replacement, as the system does for opens.
//
// Links. Every open of a file is made with FILE_FLAG_OPEN_REPARSE_POINT and
// checked on its handle: a symbolic link or a junction (a name-surrogate
// reparse point) is refused, never followed, where Linux refuses a link;
// under Wine, which opens a Linux symbolic link's file, a handle that
// reached a file of another path is refused too. Other reparse points (a
// cloud placeholder, a deduplicated file) are the file itself, opened again
// without the flag. A folder given by name (the kept folder) that is a
// reparse point is neither listed nor taken for a folder.
//
// Open files are shared deny-none (read, write and delete). A DosFile holds
// the file's handle as a 32-bit value (HandleToLong), which Windows
// guarantees to be enough; -1 is INVALID_HANDLE_VALUE, a handle not open.
//
// Durability. FlushFileBuffers writes a file's content to the disk. Renames
// and the replacement use MOVEFILE_WRITE_THROUGH, which returns only once the
// rename is on the disk; Windows has no flush of a directory of its own.
//
// Host errors and DOS codes. Every failing system call is turned into a code
// by kErrorCodes below, the one place where that happens.

#include "dos_file_windows.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "dos_file.h"
#include "dos_file_host.h"

namespace {

// GetLastError() -> code. Columns: naming operations (open, create, close,
// size, delete, rename, directory search), reads, writes and flushes.
//
//   error                                       naming  read  write
//   ERROR_FILE_NOT_FOUND                           2      2     2
//   ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME,      3      3     3
//   ERROR_BAD_PATHNAME, ERROR_DIRECTORY,
//   ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_DRIVE,
//   ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME
//   ERROR_TOO_MANY_OPEN_FILES                      4      4     4
//   ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,  5      5     5
//   ERROR_LOCK_VIOLATION, ERROR_ALREADY_EXISTS,
//   ERROR_FILE_EXISTS, ERROR_WRITE_PROTECT,
//   ERROR_DIR_NOT_EMPTY, ERROR_NOT_SAME_DEVICE,
//   ERROR_CURRENT_DIRECTORY, ERROR_CANT_RESOLVE_FILENAME,
//   ERROR_DELETE_PENDING, ERROR_PRIVILEGE_NOT_HELD
//   ERROR_INVALID_HANDLE                         103    103   103
//   ERROR_HANDLE_EOF                               5    100   101
//   ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL,       5    100   101
//   ERROR_DISK_QUOTA_EXCEEDED, ERROR_FILE_TOO_LARGE
//   ERROR_NETNAME_DELETED, ERROR_UNEXP_NET_ERR,    5    100   101
//   ERROR_DEV_NOT_EXIST, ERROR_NETWORK_UNREACHABLE,
//   ERROR_CONNECTION_ABORTED (a lost connection)
//   any other error                                5    100   101
//
// A read that ends early is 100 and a write that stores fewer bytes is 101
// without any system error; a handle that is not open is 103.
// Not in mingw-w64's headers.
constexpr int kErrorDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED

constexpr DosErrorCodeRow kErrorCodes[] = {
    {ERROR_FILE_NOT_FOUND, kDosFileNotFound, kDosFileNotFound, kDosFileNotFound,
     FileCondition::kNoSuchFile},
    {ERROR_PATH_NOT_FOUND, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound,
     FileCondition::kNoSuchDirectory},
    {ERROR_INVALID_NAME, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound,
     FileCondition::kNoSuchDirectory},
    {ERROR_BAD_PATHNAME, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound,
     FileCondition::kNoSuchDirectory},
    {ERROR_DIRECTORY, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound,
     FileCondition::kNoSuchDirectory},
    {ERROR_FILENAME_EXCED_RANGE, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound,
     FileCondition::kNameTooLong},
    {ERROR_INVALID_DRIVE, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound,
     FileCondition::kNoSuchDirectory},
    {ERROR_BAD_NETPATH, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound,
     FileCondition::kNoSuchDirectory},
    {ERROR_BAD_NET_NAME, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound,
     FileCondition::kNoSuchDirectory},
    {ERROR_TOO_MANY_OPEN_FILES, kDosTooManyOpenFiles, kDosTooManyOpenFiles, kDosTooManyOpenFiles,
     FileCondition::kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kPermissionDenied},
    {ERROR_SHARING_VIOLATION, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kInUse},
    {ERROR_LOCK_VIOLATION, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kInUse},
    {ERROR_ALREADY_EXISTS, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kNameExists},
    {ERROR_FILE_EXISTS, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kNameExists},
    {ERROR_WRITE_PROTECT, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kReadOnlyFileSystem},
    {ERROR_DIR_NOT_EMPTY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kNotEmpty},
    {ERROR_NOT_SAME_DEVICE, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kCrossDevice},
    {ERROR_CURRENT_DIRECTORY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kPermissionDenied},
    {ERROR_CANT_RESOLVE_FILENAME, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kLinkLoop},
    {ERROR_DELETE_PENDING, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kInUse},
    {ERROR_PRIVILEGE_NOT_HELD, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied,
     FileCondition::kPermissionDenied},
    {ERROR_INVALID_HANDLE, kIoFileNotOpen, kIoFileNotOpen, kIoFileNotOpen, FileCondition::kNotOpen},
    {ERROR_HANDLE_EOF, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kEndOfFile},
    {ERROR_DISK_FULL, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kNoRoom},
    {ERROR_HANDLE_DISK_FULL, kDosAccessDenied, kIoShortRead, kIoShortWrite, FileCondition::kNoRoom},
    {kErrorDiskQuotaExceeded, kDosAccessDenied, kIoShortRead, kIoShortWrite,
     FileCondition::kQuotaExceeded},
    {ERROR_FILE_TOO_LARGE, kDosAccessDenied, kIoShortRead, kIoShortWrite,
     FileCondition::kFileTooLarge},
    {ERROR_NETNAME_DELETED, kDosAccessDenied, kIoShortRead, kIoShortWrite,
     FileCondition::kConnectionLost},
    {ERROR_UNEXP_NET_ERR, kDosAccessDenied, kIoShortRead, kIoShortWrite,
     FileCondition::kConnectionLost},
    {ERROR_DEV_NOT_EXIST, kDosAccessDenied, kIoShortRead, kIoShortWrite,
     FileCondition::kConnectionLost},
    {ERROR_NETWORK_UNREACHABLE, kDosAccessDenied, kIoShortRead, kIoShortWrite,
     FileCondition::kConnectionLost},
    {ERROR_CONNECTION_ABORTED, kDosAccessDenied, kIoShortRead, kIoShortWrite,
     FileCondition::kConnectionLost},
};
constexpr DosErrorCodeRow kOtherErrors = {0, kDosAccessDenied, kIoShortRead, kIoShortWrite,
                                          FileCondition::kUnknown};

// The most one ReadFile or WriteFile call is given.
constexpr size_t kMaxTransfer = size_t{1} << 30;

HANDLE HandleOf(const DosFile& file) {
  return LongToHandle(file.fd);
}

bool IsOpen(const DosFile& file) {
  return file.fd != -1;
}

void ResetHandle(DosFile& file) {
  file.fd = -1;
  file.path.clear();
  file.unnamed = false;
}

void TakeHandle(DosFile& file, HANDLE handle, const std::string& path) {
  file.fd = HandleToLong(handle);
  file.path = path;
}

bool IsLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
bool IsDirectory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
bool IsReadOnly(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The entry's own attributes (a link's, not its target's), or 0 with the
// code in code.
DWORD AttributesOf(const std::string& path, DosResult& code) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  code = attributes == INVALID_FILE_ATTRIBUTES ? CodeOfLastError(kDosNaming) : kDosOk;
  return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
}

// Defined with the look at an entry, below.
std::wstring FinalPathOf(HANDLE handle);
bool LeadsElsewhere(const std::string& path, const std::wstring& reached_path);

// Whether the open handle (opened with FILE_FLAG_OPEN_REPARSE_POINT) is a
// link: a name-surrogate reparse point, or one whose tag cannot be read.
bool IsLinkHandle(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  if (!IsLink(info.dwFileAttributes)) return false;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  return !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
         IsReparseTagNameSurrogate(tag.ReparseTag);
}

// What a search tells of an entry's kind: the entry's own attributes, a
// reparse point counted as a link (the entry itself is not opened to read
// its tag).
DosEntryKind KindOfListed(const WIN32_FIND_DATAW& found) {
  if (IsLink(found.dwFileAttributes)) return kDosSymbolicLink;
  if (IsDirectory(found.dwFileAttributes)) return kDosDirectory;
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return kDosOtherKind;
  return kDosRegularFile;
}

int64_t SizeOfListed(const WIN32_FIND_DATAW& found) {
  if (KindOfListed(found) != kDosRegularFile) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) |
                              found.nFileSizeLow);
}

}  // namespace

DosResult CodeOfLastError(DosErrorContext context) {
  return DosErrorCode(static_cast<int>(GetLastError()), context);
}

std::wstring Wide(const std::string& name) {
  if (name.empty()) return std::wstring();
  int length =
      MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const wchar_t* name) {
  int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string narrow(static_cast<size_t>(length - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

DosResult DosErrorCode(int host_error, DosErrorContext context) {
  return DosCodeFromTable(kErrorCodes, kOtherErrors, host_error, context);
}

// --- Primitives on resolved names --------------------------------------------

DosResult DosHostListEntries(const std::string& directory, std::string_view only,
                             std::vector<DosDirectoryEntry>& entries) {
  if (directory != ".") {
    // A folder named (the kept folder) that is a junction or a link: its
    // entries are elsewhere.
    DosResult code;
    const DWORD attributes = AttributesOf(directory, code);
    if (code == kDosOk && IsLink(attributes)) {
      return FileFailure(kDosAccessDenied, FileCondition::kSymbolicLink);
    }
  }
  std::string pattern = directory;
  if (kDosDirectorySeparators.find(pattern.back()) == std::string_view::npos) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(Wide(pattern).c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // A directory without a single entry, not even "." (a drive's root).
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return kDosOk;
    return CodeOfLastError(kDosNaming);
  }
  do {
    std::string name = Narrow(found.cFileName);
    if (name == "." || name == "..") continue;
    if (!only.empty() && !DosSameNameIgnoringCase(name, only)) continue;
    entries.push_back(DosDirectoryEntry{std::move(name), KindOfListed(found), SizeOfListed(found)});
  } while (FindNextFileW(search, &found));
  // The search ends with ERROR_NO_MORE_FILES; anything else broke it off.
  const DosResult code =
      GetLastError() == ERROR_NO_MORE_FILES ? kDosOk : CodeOfLastError(kDosNaming);
  FindClose(search);
  return code;
}

DosResult DosHostCheckDeletable(const std::string& path) {
  DosResult code;
  DWORD attributes = AttributesOf(path, code);
  if (code != kDosOk) return code;
  if (IsLink(attributes)) return kDosOk;
  if (IsDirectory(attributes)) return FileFailure(kDosAccessDenied, FileCondition::kIsDirectory);
  if (IsReadOnly(attributes)) return FileFailure(kDosAccessDenied, FileCondition::kReadOnlyFile);
  return kDosOk;
}

DosResult DosHostCheckReplaceable(const std::string& path) {
  DosResult code;
  DWORD attributes = AttributesOf(path, code);
  if (code != kDosOk) return code;
  const bool replaceable =
      IsLink(attributes) || (!IsDirectory(attributes) && !IsReadOnly(attributes));
  return replaceable ? kDosOk : DosResult::OfCode(kDosAccessDenied);
}

DosResult DosHostRemove(const std::string& path) {
  DosResult code;
  DWORD attributes = AttributesOf(path, code);
  if (code != kDosOk) return code;
  // A link to a directory is removed as a directory entry; the directory it
  // points to stays.
  const std::wstring wide = Wide(path);
  BOOL removed = IsDirectory(attributes) && IsLink(attributes) ? RemoveDirectoryW(wide.c_str())
                                                               : DeleteFileW(wide.c_str());
  return removed ? kDosOk : CodeOfLastError(kDosNaming);
}

DosResult DosHostRenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing new
  // name (ERROR_ALREADY_EXISTS) in the same step as the rename.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return kDosOk;
  return CodeOfLastError(kDosNaming);
}

DosResult DosHostReplace(const std::string& from, const std::string& to) {
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return kDosOk;
  }
  return CodeOfLastError(kDosNaming);
}

// --- Open files --------------------------------------------------------------

namespace {

// Opens the file at path without following a link: a link or a junction is
// refused (not a regular file), another reparse point is opened again as
// the file itself (the same file, by its index), and under Wine a handle
// that reached another path is refused. INVALID_HANDLE_VALUE with the code
// in code; else info is the handle's.
HANDLE OpenWithoutFollowing(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                            BY_HANDLE_FILE_INFORMATION& info, DosResult& code) {
  const std::wstring wide = Wide(path);
  HANDLE handle =
      CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    code = CodeOfLastError(kDosNaming);
    return handle;
  }
  code = kDosOk;
  if (!GetFileInformationByHandle(handle, &info)) {
    code = CodeOfLastError(kDosNaming);
  } else if (IsLinkHandle(handle, info) || LeadsElsewhere(path, FinalPathOf(handle))) {
    code = FileFailure(kDosAccessDenied, FileCondition::kNotRegularFile);
  } else if (IsLink(info.dwFileAttributes)) {
    const BY_HANDLE_FILE_INFORMATION reparse_point = info;
    CloseHandle(handle);
    handle = CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      code = CodeOfLastError(kDosNaming);
      return handle;
    }
    if (!GetFileInformationByHandle(handle, &info)) {
      code = CodeOfLastError(kDosNaming);
    } else if (info.dwVolumeSerialNumber != reparse_point.dwVolumeSerialNumber ||
               info.nFileIndexHigh != reparse_point.nFileIndexHigh ||
               info.nFileIndexLow != reparse_point.nFileIndexLow) {
      code = FileFailure(kDosAccessDenied, FileCondition::kNotRegularFile);
    }
  }
  if (code != kDosOk) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Opens the entry that spells `name` with `access`. Only a plain file on a
// disk is a data file, and one opened for writing must not be read-only:
// the attribute is checked here too, in case the system let the open
// through.
DosResult OpenFoundFile(DosFile& file, std::string_view name, DWORD access, DWORD flags,
                        const DosDirectorySnapshot* directory = nullptr) {
  ResetHandle(file);
  std::string path;
  DosResult code = DosFindEntry(name, path, directory);
  // A directory or a read-only file to be written is refused before the
  // open, with the same reason on every host.
  if (code == kDosOk && (access & GENERIC_WRITE) != 0) code = DosHostCheckDeletable(path);
  if (code != kDosOk) return code;
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE handle = OpenWithoutFollowing(path, access, OPEN_EXISTING, flags, info, code);
  if (handle == INVALID_HANDLE_VALUE) return code;
  if (IsDirectory(info.dwFileAttributes)) {
    code = FileFailure(kDosAccessDenied, FileCondition::kIsDirectory);
  } else if (GetFileType(handle) != FILE_TYPE_DISK) {
    code = FileFailure(kDosAccessDenied, FileCondition::kNotRegularFile);
  } else if ((access & GENERIC_WRITE) != 0 && IsReadOnly(info.dwFileAttributes)) {
    code = FileFailure(kDosAccessDenied, FileCondition::kReadOnlyFile);
  }
  if (code != kDosOk) {
    CloseHandle(handle);
    return code;
  }
  TakeHandle(file, handle, path);
  return kDosOk;
}

}  // namespace

DosResult DosHostOpenExisting(DosFile& file, std::string_view name) {
  return OpenFoundFile(file, name, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_SEQUENTIAL_SCAN);
}

DosResult DosHostOpenReadOnly(DosFile& file, std::string_view name,
                              const DosDirectorySnapshot* directory) {
  return OpenFoundFile(file, name, GENERIC_READ, 0, directory);
}

namespace {

DosResult ReadAtPosition(HANDLE handle, int64_t position, void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
    DWORD got = 0;
    DWORD wanted = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    if (!ReadFile(handle, bytes, wanted, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF)
        return FileFailure(kIoShortRead, FileCondition::kEndOfFile);
      return CodeOfLastError(kDosReading);
    }
    if (got == 0) return FileFailure(kIoShortRead, FileCondition::kEndOfFile);
    bytes += got;
    position += got;
    size -= got;
  }
  return kDosOk;
}

}  // namespace

// A read at a position moves the file's position on Windows (unlike pread):
// the position is put back after it.
DosResult DosHostReadAt(DosFile& file, int64_t position, void* buffer, size_t size) {
  if (!IsOpen(file)) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  LARGE_INTEGER kept;
  if (!SetFilePointerEx(HandleOf(file), LARGE_INTEGER{}, &kept, FILE_CURRENT)) {
    return CodeOfLastError(kDosReading);
  }
  const DosResult code = ReadAtPosition(HandleOf(file), position, buffer, size);
  if (!SetFilePointerEx(HandleOf(file), kept, nullptr, FILE_BEGIN) && code == kDosOk) {
    return CodeOfLastError(kDosReading);
  }
  return code;
}

DosResult DosHostCreate(DosFile& file, std::string_view name) {
  ResetHandle(file);
  std::string path;
  DosResult code = DosFindEntry(name, path);
  if (code == kDosOk) {
    // An entry of that name exists: a stale file or a link. Either is
    // removed; writing through it could reach a file elsewhere.
    code = DosHostCheckReplaceable(path);
    if (code != kDosOk) return code;
    code = DosHostRemove(path);
    if (code != kDosOk) return code;
  } else if (code != kDosFileNotFound) {
    return code;
  }
  // CREATE_NEW: should anything appear under the name meanwhile, a link
  // included, the create fails instead of opening it.
  HANDLE handle =
      CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return CodeOfLastError(kDosNaming);
  TakeHandle(file, handle, path);
  return kDosOk;
}

DosResult DosHostClose(DosFile& file) {
  if (!IsOpen(file)) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  BOOL closed = CloseHandle(HandleOf(file));
  file.fd = -1;
  return closed ? kDosOk : CodeOfLastError(kDosNaming);
}

DosResult DosHostRead(DosFile& file, void* buffer, size_t size) {
  if (!IsOpen(file)) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    DWORD got = 0;
    DWORD wanted = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    if (!ReadFile(HandleOf(file), bytes, wanted, &got, nullptr)) {
      return CodeOfLastError(kDosReading);
    }
    if (got == 0) return FileFailure(kIoShortRead, FileCondition::kEndOfFile);
    bytes += got;
    size -= got;
  }
  return kDosOk;
}

DosResult DosHostWrite(DosFile& file, const void* buffer, size_t size) {
  if (!IsOpen(file)) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    DWORD put = 0;
    DWORD wanted = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    if (!WriteFile(HandleOf(file), bytes, wanted, &put, nullptr)) {
      return CodeOfLastError(kDosWriting);
    }
    if (put == 0) return FileFailure(kIoShortWrite, FileCondition::kNoRoom);
    bytes += put;
    size -= put;
  }
  return kDosOk;
}

DosResult DosHostFileSize(DosFile& file, int64_t& size) {
  size = 0;
  if (!IsOpen(file)) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(HandleOf(file), &bytes)) return CodeOfLastError(kDosNaming);
  size = bytes.QuadPart;
  return kDosOk;
}

DosResult DosHostFlush(DosFile& file) {
  if (!IsOpen(file)) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  if (!FlushFileBuffers(HandleOf(file))) return CodeOfLastError(kDosWriting);
  return kDosOk;
}

// Windows keeps no owner or mode bits: the new file has the access rights
// it inherits from the directory, as any new file there, which are the old
// file's too unless someone gave that file rights of its own. Of the old
// file its hidden, system and archive attributes are given over, and then
// checked: attributes that did not take are repaired with attrib.
DosResult DosHostCopyOwnerAndMode(DosFile& from, DosFile& to, std::string& repair,
                                  DosCarriedLoss& loss) {
  loss = DosCarriedLoss{};
  repair.clear();
  if (!IsOpen(from) || !IsOpen(to)) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(from), &info)) return CodeOfLastError(kDosNaming);
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  const DWORD wanted = info.dwFileAttributes & kept;
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.FileAttributes = wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
  if (!SetFileInformationByHandle(HandleOf(to), FileBasicInfo, &basic, sizeof basic)) {
    // Seen in the result below.
  }
  BY_HANDLE_FILE_INFORMATION got;
  if (!GetFileInformationByHandle(HandleOf(to), &got)) return CodeOfLastError(kDosNaming);
  if ((got.dwFileAttributes & kept) == wanted) return kDosOk;
  repair = "attrib";
  repair += (wanted & FILE_ATTRIBUTE_ARCHIVE) != 0 ? " +A" : " -A";
  repair += (wanted & FILE_ATTRIBUTE_SYSTEM) != 0 ? " +S" : " -S";
  repair += (wanted & FILE_ATTRIBUTE_HIDDEN) != 0 ? " +H" : " -H";
  const size_t separator = from.path.find_last_of("\\/");
  repair +=
      " \"" + (separator == std::string::npos ? from.path : from.path.substr(separator + 1)) + "\"";
  return kDosOk;
}

// The system's cache manager reads ahead and writes behind for a file opened
// for a sequential scan; there is nothing to ask for besides.
void DosStartFlush(DosFile&) {}
void DosForgetReadPart(DosFile&) {}

// The renames are durable when they return (MOVEFILE_WRITE_THROUGH); what is
// left is to report a directory that is not there.
DosResult DosSyncDirectory(std::string_view name) {
  DosResult code;
  DWORD attributes = AttributesOf(DosDirectoryOf(name), code);
  if (code == kDosFileNotFound) return DosResult::OfCode(kDosPathNotFound);
  if (code != kDosOk) return code;
  return IsDirectory(attributes) ? kDosOk : DosResult::OfCode(kDosPathNotFound);
}

DosResult DosAppendDurablyOrRewrite(std::string_view name, std::string_view text) {
  std::string path;
  DosResult code = DosFindEntry(name, path);
  if (code != kDosOk && code != kDosFileNotFound) return code;
  const bool create = code == kDosFileNotFound;
  code = kDosOk;
  if (!create) {
    // A directory, a read-only file or a link is refused, as on Linux.
    code = DosHostCheckDeletable(path);
    if (code != kDosOk) return code;
  }
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE handle = OpenWithoutFollowing(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                       create ? CREATE_NEW : OPEN_EXISTING, 0, info, code);
  if (handle == INVALID_HANDLE_VALUE) return code;
  if (info.nNumberOfLinks > 1) {
    CloseHandle(handle);
    return FileFailure(kDosAccessDenied, FileCondition::kMoreThanOneName);
  }
  DosFile file;
  TakeHandle(file, handle, path);
  code = DosWrite(file, text.data(), text.size());
  if (code == kDosOk) code = DosFlush(file);
  const DosResult close_code = DosClose(file);
  return code == kDosOk ? close_code : code;
}

DosResult DosCheckAppend(std::string_view name, const DosDirectorySnapshot* directory) {
  std::string path;
  DosResult code = DosFindEntry(name, path, directory);
  if (code == kDosFileNotFound) return DosCheckDirectoryWritable(name);
  if (code != kDosOk) return code;
  DosEntryInfo entry;
  code = DosDescribeEntry(path, entry);
  if (code != kDosOk) return code;
  if (entry.kind != kDosRegularFile) {
    return FileFailure(kDosAccessDenied, entry.kind == kDosDirectory
                                             ? FileCondition::kIsDirectory
                                             : FileCondition::kNotRegularFile);
  }
  if (entry.links > 1) return FileFailure(kDosAccessDenied, FileCondition::kMoreThanOneName);
  code = DosHostCheckDeletable(path);
  if (code != kDosOk) return code;
  // Another program that holds the file without sharing it shows only when
  // it is opened; opened for appending and closed again, it is not changed.
  HANDLE handle =
      CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return CodeOfLastError(kDosNaming);
  CloseHandle(handle);
  return kDosOk;
}

DosResult DosDescribeOwnerAndMode(std::string_view name, DosOwnerAndMode& info) {
  info = DosOwnerAndMode{};
  std::string path;
  return DosFindEntry(name, path);
}

// What a file's access rules allow shows only when it is opened; its
// read-only attribute is DosCheckDelete's.
DosResult DosCheckWriteAccess(std::string_view, const DosDirectorySnapshot*) {
  return kDosOk;
}

void DosRoomForNewFiles(std::string_view name, int64_t& free_bytes, int64_t& largest_file) {
  ULARGE_INTEGER available;
  free_bytes = -1;
  largest_file = -1;
  if (GetDiskFreeSpaceExW(Wide(DosDirectoryOf(name)).c_str(), &available, nullptr, nullptr)) {
    free_bytes = static_cast<int64_t>(available.QuadPart);
  }
}

// The converted file takes the folder's inherited permissions.
bool DosOwnerWouldBeKept(std::string_view, const DosDirectorySnapshot*) {
  return true;
}

// Windows runs as the user who started it; a folder's rights decide.
DosResult DosActAsDirectoryOwner(DosAccount& account) {
  account = DosAccount{};
  return kDosOk;
}

DosResult DosIdentityOf(DosFile& file, DosFileIdentity& identity) {
  identity = DosFileIdentity{};
  if (!IsOpen(file)) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(file), &info)) return CodeOfLastError(kDosNaming);
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return kDosOk;
}

// A folder's read-only attribute does not keep files from being made in it,
// and what its access rules allow shows only when it is tried.
DosResult DosCheckDirectoryWritable(std::string_view) {
  return kDosOk;
}

DosResult DosChangeDirectory(std::string_view path) {
  if (!SetCurrentDirectoryW(Wide(std::string(path)).c_str())) {
    DosResult code = CodeOfLastError(kDosNaming);
    return code == kDosFileNotFound ? DosResult::OfCode(kDosPathNotFound) : code;
  }
  return kDosOk;
}

namespace {

// The path as the system keeps it: "\\?\C:\..." or "\\?\UNC\server\...";
// empty when it cannot be had.
std::wstring FinalPathOf(HANDLE handle) {
  DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (length == 0) return std::wstring();
  std::wstring path(length, L'\0');
  length = GetFinalPathNameByHandleW(handle, path.data(), length, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= path.size()) return std::wstring();
  path.resize(length);
  constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocalPrefix = L"\\\\?\\";
  if (path.starts_with(kUncPrefix)) return L"\\\\" + path.substr(kUncPrefix.size());
  if (path.starts_with(kLocalPrefix)) return path.substr(kLocalPrefix.size());
  return path;
}

}  // namespace

// SetCurrentDirectory keeps the path in the letter case it was given
// ("cd game" and "cd GAME" enter the same folder); the path shown is the one
// on the disk, as the folder itself spells it, with the links resolved, as
// on Linux.
std::string DosCurrentDirectory() {
  HANDLE directory = CreateFileW(L".", FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  std::wstring path;
  if (directory != INVALID_HANDLE_VALUE) {
    path = FinalPathOf(directory);
    CloseHandle(directory);
  }
  if (path.empty()) {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return ".";
    path.assign(length, L'\0');
    if (GetCurrentDirectoryW(length, path.data()) == 0) return ".";
  }
  return Narrow(path.c_str());
}

namespace {

// Whether a handle opened through the folder entry `path` reached a file of
// another full path (reached_path, as FinalPathOf gives it): the entry is a
// link that the system followed without saying so. Compared with the
// folder's own final path and the entry's name, so that a folder reached
// through a link of its own counts for nothing; without regard to case.
bool LeadsElsewhere(const std::string& path, const std::wstring& reached_path) {
  if (reached_path.empty()) return false;
  const std::string directory = DosDirectoryOf(path);
  HANDLE folder = CreateFileW(Wide(directory).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  std::wstring expected = FinalPathOf(folder);
  CloseHandle(folder);
  if (expected.empty()) return false;
  const size_t separator = path.find_last_of(kDosDirectorySeparators);
  if (expected.back() != L'\\') expected += L'\\';
  expected += Wide(separator == std::string::npos ? path : path.substr(separator + 1));
  return !DosSameNameIgnoringCase(Narrow(expected.c_str()), Narrow(reached_path.c_str()));
}

DosEntryKind KindOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kDosSymbolicLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kDosDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return kDosOtherKind;
  return kDosRegularFile;
}

}  // namespace

// A link is told three ways. Windows marks the entry itself as a reparse
// point whose tag is a name surrogate (a symbolic link, a junction); other
// reparse points (a cloud placeholder, a deduplicated file) are the file
// itself. Wine marks a Linux symbolic link to a directory as a reparse point
// when it is asked by name (GetFileAttributes), but not through a handle; a
// Linux symbolic link to a file it does not mark at all, and opens the file
// it leads to: the handle's final path then names that file, not the entry
// in its folder. A link that leads nowhere Wine does not show (no entry).
DosResult DosDescribeEntry(std::string_view name, DosEntryInfo& info,
                           const DosDirectorySnapshot* directory) {
  info = DosEntryInfo{};
  DosResult code = DosFindEntry(name, info.path, directory);
  if (code != kDosOk) return code;
  const std::wstring wide = Wide(info.path);
  DWORD by_name = AttributesOf(info.path, code);
  if (code != kDosOk) return code;
  HANDLE entry = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return CodeOfLastError(kDosNaming);
  BY_HANDLE_FILE_INFORMATION own;
  const bool known = GetFileInformationByHandle(entry, &own) != 0;
  // A reparse point whose tag cannot be read counts as a link.
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  const bool surrogate =
      known && IsLink(own.dwFileAttributes) &&
      (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag) ||
       IsReparseTagNameSurrogate(tag.ReparseTag));
  const std::wstring reached_path = known ? FinalPathOf(entry) : std::wstring();
  CloseHandle(entry);
  if (!known) return CodeOfLastError(kDosNaming);
  DWORD attributes = own.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
  const bool wine_directory_link = IsLink(by_name) && !IsLink(own.dwFileAttributes);
  if (surrogate || wine_directory_link) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  info.kind = KindOfAttributes(attributes);
  info.links = own.nNumberOfLinks;
  if (info.kind == kDosRegularFile && LeadsElsewhere(info.path, reached_path)) {
    // Wine's link to a file: the handle is the file it leads to.
    info.kind = kDosSymbolicLink;
    info.links = 1;
    info.target_kind = kDosRegularFile;
    info.target_links = own.nNumberOfLinks;
    info.target_path = Narrow(reached_path.c_str());
    return kDosOk;
  }
  if (info.kind != kDosSymbolicLink) return kDosOk;
  HANDLE target = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return kDosOk;  // leads nowhere
  BY_HANDLE_FILE_INFORMATION reached;
  if (GetFileInformationByHandle(target, &reached)) {
    // What the links lead to is no link itself, whatever its attributes.
    info.target_kind = KindOfAttributes(reached.dwFileAttributes &
                                        ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
    info.target_links = reached.nNumberOfLinks;
    info.target_path = Narrow(FinalPathOf(target).c_str());
  }
  CloseHandle(target);
  return kDosOk;
}

// --- Folders held open -----------------------------------------------------------
// A folder is held through a handle that shares no deletion: while it is
// held, no one can move it or delete it, so its path keeps leading to it,
// and every act in it goes by that path. A junction or a link under its name
// is refused when it is opened.

namespace {

// The volume serial number and file index of the entry itself (a link's
// own, never its target's), opened for its attributes only. 0, or the code
// of the failure.
DosResult EntryIdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle =
      CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return CodeOfLastError(kDosNaming);
  const DosResult code =
      GetFileInformationByHandle(handle, &info) != 0 ? kDosOk : CodeOfLastError(kDosNaming);
  CloseHandle(handle);
  return code;
}

DosFileIdentity IdentityOfInfo(const BY_HANDLE_FILE_INFORMATION& info) {
  return DosFileIdentity{info.dwVolumeSerialNumber,
                         (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The path of an entry of the folder, as the other calls of this file take
// it.
std::string PathIn(const DosFolder& folder, const std::string& spelling) {
  return DosNameIn(folder, spelling);
}

}  // namespace

DosResult DosStampOf(DosFile& file, DosFileStamp& stamp) {
  stamp = DosFileStamp{};
  if (!IsOpen(file)) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  FILE_BASIC_INFO basic = {};
  LARGE_INTEGER size;
  if (!GetFileInformationByHandleEx(HandleOf(file), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileSizeEx(HandleOf(file), &size)) {
    return CodeOfLastError(kDosNaming);
  }
  stamp.size = size.QuadPart;
  stamp.modify_time = basic.LastWriteTime.QuadPart;
  stamp.change_time = basic.ChangeTime.QuadPart;
  return kDosOk;
}

DosResult DosNameLeadsTo(std::string_view name, const DosFileIdentity& held) {
  std::string path;
  DosResult code = DosFindEntry(name, path);
  if (code != kDosOk) return code;
  BY_HANDLE_FILE_INFORMATION info;
  code = EntryIdentityOf(path, info);
  if (code != kDosOk) return code;
  if (IsLink(info.dwFileAttributes) || IsDirectory(info.dwFileAttributes) ||
      IdentityOfInfo(info) != held) {
    return FileFailure(kDosAccessDenied, FileCondition::kNotTheRunsFile);
  }
  return kDosOk;
}

// Windows makes no file without a name: the file takes its name at once.
DosResult DosHostCreateUnnamed(DosFile& file, std::string_view name) {
  return DosHostCreate(file, name);
}

DosResult DosHostGiveName(DosFile& file) {
  file.unnamed = false;
  return kDosOk;
}

DosResult DosHostListFolder(const DosFolder& folder, std::string_view only,
                            std::vector<DosDirectoryEntry>& entries) {
  return DosHostListEntries(folder.name.empty() ? "." : folder.name, only, entries);
}

DosResult DosHostOpenFolder(const DosFolder& in, const std::string& spelling, DosFolder& folder) {
  const std::string path = PathIn(in, spelling);
  DosResult code;
  // Wine marks a Linux symbolic link to a folder as a reparse point only
  // when it is asked by name.
  const DWORD by_name = AttributesOf(path, code);
  if (code != kDosOk) return code;
  if (IsLink(by_name)) return FileFailure(kDosAccessDenied, FileCondition::kSymbolicLink);
  HANDLE handle = CreateFileW(Wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return CodeOfLastError(kDosNaming);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    code = CodeOfLastError(kDosNaming);
  } else if (IsLinkHandle(handle, info) || LeadsElsewhere(path, FinalPathOf(handle))) {
    code = FileFailure(kDosAccessDenied, FileCondition::kSymbolicLink);
  } else if (!IsDirectory(info.dwFileAttributes)) {
    code = FileFailure(kDosAccessDenied, FileCondition::kNotAFolder);
  }
  if (code != kDosOk) {
    CloseHandle(handle);
    return code;
  }
  folder.handle = HandleToLong(handle);
  folder.name = path;
  folder.parent = in.handle;
  folder.entry = spelling;
  folder.identity = IdentityOfInfo(info);
  return kDosOk;
}

DosResult DosHostMakeFolder(const DosFolder& in, const std::string& spelling, DosFolder& folder) {
  if (!CreateDirectoryW(Wide(PathIn(in, spelling)).c_str(), nullptr)) {
    return CodeOfLastError(kDosNaming);
  }
  return DosHostOpenFolder(in, spelling, folder);
}

void DosHostCloseFolder(DosFolder& folder) {
  if (folder.handle != -1) CloseHandle(LongToHandle(folder.handle));
  folder.handle = -1;
}

DosResult DosHostOpenReadOnlyIn(DosFile& file, const DosFolder& folder,
                                const std::string& spelling) {
  return DosHostOpenReadOnly(file, PathIn(folder, spelling), nullptr);
}

DosResult DosHostCheckDeletableIn(const DosFolder& folder, const std::string& spelling) {
  return DosHostCheckDeletable(PathIn(folder, spelling));
}

DosResult DosHostRemoveIn(const DosFolder& folder, const std::string& spelling) {
  return DosHostRemove(PathIn(folder, spelling));
}

DosResult DosHostRemoveFolderIn(const DosFolder& in, const std::string& spelling) {
  if (!RemoveDirectoryW(Wide(PathIn(in, spelling)).c_str())) return CodeOfLastError(kDosNaming);
  return kDosOk;
}

DosResult DosHostLinkInto(const DosFolder& from, const std::string& spelling, const DosFolder& to,
                          const std::string& new_name) {
  if (CreateHardLinkW(Wide(PathIn(to, new_name)).c_str(), Wide(PathIn(from, spelling)).c_str(),
                      nullptr)) {
    return kDosOk;
  }
  const DWORD error = GetLastError();
  // FAT and exFAT volumes, and file systems without links.
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
    return DosResult::OfCode(kDosNoHardLinks);
  }
  return DosErrorCode(static_cast<int>(error), kDosNaming);
}

DosResult DosHostRenameNoReplaceInto(const DosFolder& from, const std::string& spelling,
                                     const DosFolder& to, const std::string& new_name) {
  return DosHostRenameNoReplace(PathIn(from, spelling), PathIn(to, new_name));
}

DosResult DosHostReplaceInto(const DosFolder& from, const std::string& spelling,
                             const DosFolder& to, const std::string& data_spelling) {
  return DosHostReplace(PathIn(from, spelling), PathIn(to, data_spelling));
}

// The moves are durable when they return (MOVEFILE_WRITE_THROUGH), and a
// folder held cannot have been moved.
DosResult DosHostSyncFolder(const DosFolder& folder) {
  if (folder.handle == -1) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  return kDosOk;
}

DosResult DosHostIdentityIn(const DosFolder& folder, const std::string& spelling,
                            DosFileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  const DosResult code = EntryIdentityOf(PathIn(folder, spelling), info);
  if (code == kDosOk) identity = IdentityOfInfo(info);
  return code;
}

// What a folder's access rules allow shows only when it is tried.
DosResult DosHostCheckFolderWritable(const DosFolder&) {
  return kDosOk;
}
