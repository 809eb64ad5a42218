// The file layer on Windows: what stands around a run. The run lock on the
// game folder (the named mutex and the lock file), the drive the folder is
// on, and the processes that hold a file open.

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos_file.h"
#include "dos_file_host.h"
#include "dos_file_windows.h"

namespace {

// The run lock's mutex, held for the rest of the process's life; Windows
// lets go of it (abandons it) when the process ends.
HANDLE g_run_lock_mutex = nullptr;
bool g_run_lock_taken = false;

// The lock file this process made, with its bytes, until it is removed. At
// file scope: the Ctrl-C thread removes it too (DosReleaseRunLockAtSignal).
struct MadeLockFile {
  volatile LONG made = 0;
  char text[kDosLargestLockText] = {};
  size_t length = 0;
};
MadeLockFile g_lock_file;

// The lock file's name in the current folder.
constexpr wchar_t kLockFileName[] = L"CONVERT.LCK";

// A process's creation time, as one number; 0 when it cannot be told.
uint64_t CreationTimeOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The identity's creation time ("windows created=N"), 0 when it has none.
uint64_t CreationTimeIn(const std::string& identity) {
  const std::string prefix = "windows created=";
  if (identity.rfind(prefix, 0) != 0) return 0;
  return std::strtoull(identity.c_str() + prefix.size(), nullptr, 10);
}

// Reads the lock file, never through a link or a junction: 0 with its
// bytes, else the failing call's error (ERROR_FILE_NOT_FOUND when there is
// none; ERROR_FILE_TOO_LARGE for a file larger than any lock file).
DWORD ReadLockFileInto(char* buffer, size_t capacity, size_t& length) {
  length = 0;
  HANDLE file = CreateFileW(kLockFileName, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    error = GetLastError();
  } else if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    error = ERROR_ACCESS_DENIED;
  }
  while (error == 0) {
    if (length == capacity) {
      error = ERROR_FILE_TOO_LARGE;
      break;
    }
    DWORD got = 0;
    if (!ReadFile(file, buffer + length, static_cast<DWORD>(capacity - length), &got, nullptr)) {
      error = GetLastError();
    }
    if (got == 0) break;
    length += got;
  }
  CloseHandle(file);
  return error;
}

// Removes the lock file this process made where the name still holds its
// bytes: 0, or the failing call's error.
DWORD RemoveOwnLockFile() {
  if (InterlockedCompareExchange(&g_lock_file.made, 0, 0) == 0) return 0;
  char now[kDosLargestLockText];
  size_t length = 0;
  const DWORD error = ReadLockFileInto(now, sizeof now, length);
  if (error == ERROR_FILE_NOT_FOUND ||
      (error == 0 &&
       (length != g_lock_file.length || std::memcmp(now, g_lock_file.text, length) != 0))) {
    InterlockedExchange(&g_lock_file.made, 0);
    return 0;
  }
  if (error != 0) return error;
  if (!DeleteFileW(kLockFileName)) return GetLastError();
  InterlockedExchange(&g_lock_file.made, 0);
  return 0;
}

// The mutex's name for the current folder: its volume serial number and
// file ID, the same for every spelling of its path. Empty when the folder
// cannot tell them.
std::wstring RunLockName(DosResult& code) {
  code = kDosOk;
  HANDLE folder = CreateFileW(L".", FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    code = CodeOfLastError(kDosNaming);
    return std::wstring();
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(folder, &info) != 0;
  CloseHandle(folder);
  if (!known) return std::wstring();
  wchar_t name[96];
  swprintf(name, sizeof name / sizeof name[0], L"Global\\VantrelConverterRun-%08lx-%08lx%08lx",
           static_cast<unsigned long>(info.dwVolumeSerialNumber),
           static_cast<unsigned long>(info.nFileIndexHigh),
           static_cast<unsigned long>(info.nFileIndexLow));
  return name;
}

// The Restart Manager's calls, as rstrtmgr.dll exports them.
struct RmProcessId {
  DWORD pid;
  FILETIME start_time;
};
struct RmProcessInfo {
  RmProcessId process;
  WCHAR app_name[256];
  WCHAR service_short_name[64];
  DWORD application_type;
  ULONG app_status;
  DWORD ts_session_id;
  BOOL restartable;
};
using RmStartSessionCall = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using RmRegisterResourcesCall = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RmProcessId*, UINT,
                                               LPCWSTR*);
using RmGetListCall = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RmProcessInfo*, DWORD*);
using RmEndSessionCall = DWORD(WINAPI*)(DWORD);

// The holders the Restart Manager names for the file; false when it is
// not there or fails.
bool RestartManagerHolders(const std::wstring& path, std::vector<DosFileHolder>& holders) {
  HMODULE library = LoadLibraryW(L"rstrtmgr.dll");
  if (library == nullptr) return false;
  auto start = reinterpret_cast<RmStartSessionCall>(
      reinterpret_cast<void*>(GetProcAddress(library, "RmStartSession")));
  auto add = reinterpret_cast<RmRegisterResourcesCall>(
      reinterpret_cast<void*>(GetProcAddress(library, "RmRegisterResources")));
  auto list = reinterpret_cast<RmGetListCall>(
      reinterpret_cast<void*>(GetProcAddress(library, "RmGetList")));
  auto end = reinterpret_cast<RmEndSessionCall>(
      reinterpret_cast<void*>(GetProcAddress(library, "RmEndSession")));
  bool named = false;
  DWORD session = 0;
  WCHAR key[64] = {};
  if (start != nullptr && add != nullptr && list != nullptr && end != nullptr &&
      start(&session, 0, key) == ERROR_SUCCESS) {
    LPCWSTR files[1] = {path.c_str()};
    std::vector<RmProcessInfo> found(16);
    UINT needed = 0;
    UINT count = static_cast<UINT>(found.size());
    DWORD reasons = 0;
    if (add(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
        list(session, &needed, &count, found.data(), &reasons) == ERROR_SUCCESS) {
      named = true;
      for (UINT i = 0; i < count && i < found.size(); ++i) {
        holders.push_back(
            DosFileHolder{static_cast<int64_t>(found[i].process.pid), Narrow(found[i].app_name)});
      }
    }
    end(session);
  }
  FreeLibrary(library);
  return named;
}

// Whether the process's executable is one of the converters.
bool IsConverterProcess(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  wchar_t path[MAX_PATH * 2];
  DWORD length = sizeof path / sizeof path[0];
  bool converter = false;
  if (QueryFullProcessImageNameW(process, 0, path, &length)) {
    std::string name = Narrow(path);
    name = name.substr(name.find_last_of("\\/") + 1);
    converter = DosSameNameIgnoringCase(name, "convert07.exe") ||
                DosSameNameIgnoringCase(name, "convertb3.exe");
  }
  CloseHandle(process);
  return converter;
}

}  // namespace

namespace {

// The mutex: taken, held by another process, or not offered.
DosRunLockState TakeMutex() {
  DosResult code = kDosOk;
  const std::wstring name = RunLockName(code);
  if (code != kDosOk || name.empty()) return kDosRunLockNotOffered;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    // Another user's run made it, and its rights keep this user out: the
    // mutex exists only while a run holds it.
    return GetLastError() == ERROR_ACCESS_DENIED ? kDosRunLockHeld : kDosRunLockNotOffered;
  }
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    g_run_lock_mutex = mutex;  // held until the process ends
    return kDosRunLockTaken;
  }
  CloseHandle(mutex);
  return waited == WAIT_TIMEOUT ? kDosRunLockHeld : kDosRunLockNotOffered;
}

}  // namespace

DosRunLockOwner DosHostThisRun(std::string_view program, std::string_view since) {
  DosRunLockOwner owner;
  owner.program = program;
  wchar_t name[256];
  DWORD size = sizeof name / sizeof name[0];
  owner.host = GetComputerNameExW(ComputerNameDnsHostname, name, &size) ? Narrow(name) : "-";
  owner.pid = GetCurrentProcessId();
  owner.since = since;
  owner.identity = "windows created=" + std::to_string(CreationTimeOf(GetCurrentProcess()));
  return owner;
}

DosLockHolder DosHostJudgeLockHolder(const DosRunLockOwner& holder) {
  const DosRunLockOwner me = DosHostThisRun("", "");
  if (!DosSameNameIgnoringCase(holder.host, me.host) || CreationTimeIn(holder.identity) == 0) {
    return DosLockHolder::kElsewhere;
  }
  HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(holder.pid));
  if (process == nullptr) {
    // Another user's process may not be opened: it runs.
    return GetLastError() == ERROR_ACCESS_DENIED ? DosLockHolder::kRunsHere : DosLockHolder::kEnded;
  }
  DWORD exit_code = 0;
  const bool running = GetExitCodeProcess(process, &exit_code) && exit_code == STILL_ACTIVE;
  const uint64_t created = CreationTimeOf(process);
  CloseHandle(process);
  if (!running || created != CreationTimeIn(holder.identity)) return DosLockHolder::kEnded;
  return DosLockHolder::kRunsHere;
}

bool DosHostDirectoryShared() {
  DosDrive drive;
  return DosLookAtDrive(drive) == kDosOk && drive.shared;
}

DosLockFileMade DosHostMakeLockFile(const std::string& text, DosResult& code) {
  code = kDosOk;
  HANDLE file = CreateFileW(kLockFileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Whatever the error, a name that is there now is another run's lock file.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        GetFileAttributesW(kLockFileName) != INVALID_FILE_ATTRIBUTES) {
      return DosLockFileMade::kExists;
    }
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_DISK_FULL ||
        error == ERROR_HANDLE_DISK_FULL) {
      return DosLockFileMade::kNotWritable;
    }
    code = DosErrorCode(static_cast<int>(error), kDosNaming);
    return DosLockFileMade::kFailed;
  }
  DWORD written = 0;
  bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size() && FlushFileBuffers(file);
  const DWORD error = whole ? 0 : GetLastError();
  CloseHandle(file);
  if (!whole) {
    code = DosErrorCode(static_cast<int>(error), kDosWriting);
    DeleteFileW(kLockFileName);
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
               ? DosLockFileMade::kNotWritable
               : DosLockFileMade::kFailed;
  }
  std::memcpy(g_lock_file.text, text.data(), text.size());
  g_lock_file.length = text.size();
  InterlockedExchange(&g_lock_file.made, 1);
  return DosLockFileMade::kMade;
}

DosResult DosHostReadLockFile(std::string& text) {
  char buffer[kDosLargestLockText];
  size_t length = 0;
  const DWORD error = ReadLockFileInto(buffer, sizeof buffer, length);
  text.assign(buffer, length);
  if (error == 0 || error == ERROR_FILE_TOO_LARGE) return kDosOk;
  return DosErrorCode(static_cast<int>(error), kDosNaming);
}

DosResult DosHostDeleteLockFile() {
  if (!DeleteFileW(kLockFileName)) return CodeOfLastError(kDosNaming);
  return kDosOk;
}

DosResult DosTakeRunLock(DosRunLock& lock, std::string_view program, std::string_view since) {
  lock = DosRunLock{};
  if (g_run_lock_taken) {
    lock.state = kDosRunLockTaken;
    return kDosOk;
  }
  const DosRunLockState mutex = TakeMutex();
  if (mutex == kDosRunLockHeld) {
    lock.state = kDosRunLockHeld;
    return kDosOk;
  }
  DosTakeRunLockFile(lock, program, since);
  if (lock.failure.failed() || lock.state == kDosRunLockHeld) return kDosOk;
  lock.state =
      mutex == kDosRunLockTaken || lock.lock_file_made ? kDosRunLockTaken : kDosRunLockNotOffered;
  g_run_lock_taken = lock.state == kDosRunLockTaken;
  return kDosOk;
}

bool DosRunLockFileStillOurs() {
  if (InterlockedCompareExchange(&g_lock_file.made, 0, 0) == 0) return true;
  char now[kDosLargestLockText];
  size_t length = 0;
  const DWORD error = ReadLockFileInto(now, sizeof now, length);
  if (error != 0) return true;  // gone (removed by hand: nobody else's), or cannot tell
  if (length == g_lock_file.length && std::memcmp(now, g_lock_file.text, length) == 0) {
    return true;
  }
  InterlockedExchange(&g_lock_file.made, 0);
  g_run_lock_taken = false;
  return false;
}

DosResult DosReleaseRunLock() {
  const DWORD error = RemoveOwnLockFile();
  if (error == 0) return kDosOk;
  return DosErrorCode(static_cast<int>(error), kDosNaming);
}

void DosReleaseRunLockAtSignal() {
  RemoveOwnLockFile();
}

// The mutex exists while a run holds it (its last handle closes with the
// run). A look by another --check keeps it for a moment after a run ended;
// that is told as held.
DosResult DosLookAtRunLock(DosRunLock& lock) {
  lock = DosRunLock{};
  if (g_run_lock_taken) {
    lock.state = kDosRunLockTaken;
    return kDosOk;
  }
  DosResult code = kDosOk;
  const std::wstring name = RunLockName(code);
  if (code != kDosOk || name.empty()) return code;
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex != nullptr) {
    CloseHandle(mutex);
    lock.state = kDosRunLockHeld;
    return kDosOk;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    lock.state = kDosRunLockHeld;
    return kDosOk;
  }
  lock.state = kDosRunLockTaken;
  DosLookAtRunLockFile(lock);
  return kDosOk;
}

DosResult DosLookAtDrive(DosDrive& drive) {
  drive = DosDrive{};
  wchar_t path[MAX_PATH * 2];
  const DWORD length = GetFullPathNameW(L".", sizeof path / sizeof path[0], path, nullptr);
  if (length == 0 || length >= sizeof path / sizeof path[0]) return CodeOfLastError(kDosNaming);
  const std::wstring full(path, length);
  // A UNC path (\\server\share, \\?\UNC\server\share), or a remote drive letter.
  bool remote = full.rfind(L"\\\\?\\UNC\\", 0) == 0 ||
                (full.rfind(L"\\\\", 0) == 0 && full.rfind(L"\\\\?\\", 0) != 0 &&
                 full.rfind(L"\\\\.\\", 0) != 0);
  if (!remote && full.size() >= 2 && full[1] == L':') {
    const wchar_t root[] = {full[0], L':', L'\\', 0};
    remote = GetDriveTypeW(root) == DRIVE_REMOTE;
  }
  if (remote) {
    drive.shared = true;
    drive.kind = "network drive";
  }
  return kDosOk;
}

DosResult DosFindFileHolders(std::string_view name, std::vector<DosFileHolder>& holders,
                             int& processes_not_seen) {
  holders.clear();
  processes_not_seen = 0;
  std::string path;
  DosResult code = DosFindEntry(name, path);
  if (code != kDosOk) return code;
  const std::wstring wide = Wide(path);
  HANDLE alone = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (alone != INVALID_HANDLE_VALUE) {
    CloseHandle(alone);
    return kDosOk;  // nobody holds it
  }
  if (GetLastError() != ERROR_SHARING_VIOLATION) return kDosOk;  // nothing told of holders
  std::vector<DosFileHolder> named;
  const bool listed = RestartManagerHolders(wide, named);
  const DWORD self = GetCurrentProcessId();
  for (const DosFileHolder& holder : named) {
    const DWORD pid = static_cast<DWORD>(holder.pid);
    if (pid == self || IsConverterProcess(pid)) continue;
    holders.push_back(holder);
  }
  // Held, and nobody named: one holder unknown; held by converters only: none.
  if (!listed || named.empty()) holders.push_back(DosFileHolder{});
  return kDosOk;
}

// A held file is found by an open of its own, file by file: there is no
// look at every process to keep.
void DosLookAtHeldFiles(DosHeldFiles& held) {
  held = DosHeldFiles{};
}

void DosFindHoldersOfFiles(std::span<const std::string> names,
                           std::vector<std::vector<DosFileHolder>>& holders,
                           int& processes_not_seen, const DosHeldFiles*,
                           const DosDirectorySnapshot*) {
  holders.assign(names.size(), {});
  processes_not_seen = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    int not_seen = 0;
    // A name that is not there, or cannot be looked up, has no holders.
    static_cast<void>(DosFindFileHolders(names[i], holders[i], not_seen));
  }
}
