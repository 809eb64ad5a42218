// The file layer on Windows: what stands around a run. The run lock on the
// game folder, and the processes that hold a file open.

#include <windows.h>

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

// The mutex's name for the current folder: its volume serial number and
// file ID, the same for every spelling of its path. Empty when the folder
// cannot tell them.
std::wstring RunLockName(uint16_t& code) {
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

uint16_t DosTakeRunLock(DosRunLock& lock) {
  lock = DosRunLock{};
  if (g_run_lock_mutex != nullptr) {
    lock.state = kDosRunLockTaken;
    return kDosOk;
  }
  uint16_t code = kDosOk;
  const std::wstring name = RunLockName(code);
  if (code != kDosOk || name.empty()) return code;  // kDosRunLockNotOffered
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    // Another user's run made it, and its rights keep this user out: the
    // mutex exists only while a run holds it.
    if (GetLastError() == ERROR_ACCESS_DENIED) lock.state = kDosRunLockHeld;
    return kDosOk;  // else not offered
  }
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    g_run_lock_mutex = mutex;  // held until the process ends
    lock.state = kDosRunLockTaken;
    return kDosOk;
  }
  CloseHandle(mutex);
  lock.state = waited == WAIT_TIMEOUT ? kDosRunLockHeld : kDosRunLockNotOffered;
  return kDosOk;
}

// The mutex exists while a run holds it (its last handle closes with the
// run). A look by another --check keeps it for a moment after a run ended;
// that is told as held.
uint16_t DosLookAtRunLock(DosRunLock& lock) {
  lock = DosRunLock{};
  if (g_run_lock_mutex != nullptr) {
    lock.state = kDosRunLockTaken;
    return kDosOk;
  }
  uint16_t code = kDosOk;
  const std::wstring name = RunLockName(code);
  if (code != kDosOk || name.empty()) return code;
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex != nullptr) {
    CloseHandle(mutex);
    lock.state = kDosRunLockHeld;
  } else {
    lock.state = GetLastError() == ERROR_FILE_NOT_FOUND ? kDosRunLockTaken : kDosRunLockHeld;
  }
  return kDosOk;
}

uint16_t DosFindFileHolders(std::string_view name, std::vector<DosFileHolder>& holders,
                            int& processes_not_seen) {
  holders.clear();
  processes_not_seen = 0;
  std::string path;
  uint16_t code = DosFindEntry(name, path);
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
                           int& processes_not_seen, const DosHeldFiles*) {
  holders.assign(names.size(), {});
  processes_not_seen = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    int not_seen = 0;
    DosFindFileHolders(names[i], holders[i], not_seen);
  }
}
