// What the Windows host part's files share (dos_file_windows.cpp, the file
// operations; dos_file_run_lock_windows.cpp, the run lock and the holders of
// a file).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dos_file.h"

// Every open shares read, write and delete.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The code of the failing call that set GetLastError().
DosResult CodeOfLastError(DosErrorContext context);

// UTF-8 names to the system's UTF-16 and back.
std::wstring Wide(const std::string& name);
std::string Narrow(const wchar_t* name);
