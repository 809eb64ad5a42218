// What the Linux host part's files share (dos_file_posix.cpp, the file
// operations; dos_file_owner_posix.cpp, the owner, mode and attributes a
// converted file keeps; dos_file_run_lock_posix.cpp, the run lock and the
// holders of a file).
#pragma once

#include <cerrno>
#include <cstdint>

#include "dos_file.h"
#include "dos_file_host.h"

// The code of the failing call that set errno.
inline DosResult CodeOfErrno(DosErrorContext context) {
  return DosErrorCode(errno, context);
}

// The errors of a call that the file system does not offer.
inline bool IsUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}
