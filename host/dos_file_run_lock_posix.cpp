// The file layer on Linux: what stands around a run. The run lock on the
// game directory, and the processes that hold a file open.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dos_file.h"
#include "dos_file_posix.h"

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

// The base name of a process's executable ("convert07"); empty when its
// link cannot be read (another user's process). IsConverter then asks the
// process's comm (CommandNameOf).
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

// Whether a file, by its device and inode, is one the look is after.
using FileWanted = std::function<bool(const DosFileIdentity& file)>;

DosFileIdentity IdentityOf(dev_t device, ino_t inode) {
  return DosFileIdentity{static_cast<uint64_t>(device), static_cast<uint64_t>(inode)};
}

// Notes in `held` each wanted file that one of the process's descriptors
// refers to. `seen`: the descriptors could be listed.
void NoteDescriptorsHolding(const std::string& process_dir, const FileWanted& wanted,
                            std::vector<DosFileIdentity>& held, bool& seen) {
  const std::string fd_dir = process_dir + "/fd";
  DIR* descriptors = opendir(fd_dir.c_str());
  seen = descriptors != nullptr;
  if (descriptors == nullptr) return;
  while (dirent* entry = readdir(descriptors)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st;
    if (stat((fd_dir + "/" + entry->d_name).c_str(), &st) != 0) continue;
    if (wanted(IdentityOf(st.st_dev, st.st_ino))) held.push_back(IdentityOf(st.st_dev, st.st_ino));
  }
  closedir(descriptors);
}

// Notes each wanted file the process has mapped into its memory. Lines of
// /proc/PID/maps: "start-end perms offset major:minor inode path", the
// device in hexadecimal.
void NoteMappingsHolding(const std::string& process_dir, const FileWanted& wanted,
                         std::vector<DosFileIdentity>& held) {
  FILE* maps = std::fopen((process_dir + "/maps").c_str(), "re");
  if (maps == nullptr) return;
  char line[4608];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode_number = 0;
    if (std::sscanf(line, "%*x-%*x %*s %*x %x:%x %llu", &major_number, &minor_number,
                    &inode_number) == 3 &&
        inode_number != 0) {
      const DosFileIdentity file =
          IdentityOf(makedev(major_number, minor_number), static_cast<ino_t>(inode_number));
      if (wanted(file)) held.push_back(file);
    }
    // A line longer than the buffer: skip its rest.
    while (std::strchr(line, '\n') == nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
    }
  }
  std::fclose(maps);
}

// One pass over the processes other than this one and the converters: each
// wanted file one of them holds, once a process, in the order of the
// processes. Only the processes this user may look into are seen; the
// others are counted.
void LookAtProcesses(const FileWanted& wanted, DosHeldFiles& held) {
  held.taken = true;
  held.held.clear();
  held.processes_not_seen = 0;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return;  // nothing can be seen
  const pid_t self = getpid();
  while (dirent* entry = readdir(processes)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string process_dir = std::string("/proc/") + entry->d_name;
    std::vector<DosFileIdentity> files;
    bool seen = false;
    NoteDescriptorsHolding(process_dir, wanted, files, seen);
    if (!seen) {
      // Gone meanwhile, or another user's: only the latter is a blind spot.
      if (errno == EACCES || errno == EPERM) ++held.processes_not_seen;
      continue;
    }
    NoteMappingsHolding(process_dir, wanted, files);
    if (files.empty() || IsConverter(process_dir)) continue;
    const DosFileHolder holder{pid, CommandNameOf(process_dir)};
    for (size_t i = 0; i < files.size(); ++i) {
      if (std::find(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(i), files[i]) ==
          files.begin() + static_cast<std::ptrdiff_t>(i)) {
        held.held.push_back(DosHeldFile{files[i], holder});
      }
    }
  }
  closedir(processes);
}

// The files looked for: each one's device and inode, and its index in the
// caller's names.
struct SoughtFile {
  DosFileIdentity file;
  size_t index;
};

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

void DosLookAtHeldFiles(DosHeldFiles& held) {
  held = DosHeldFiles{};
  struct stat st;
  if (CurrentDirectoryIdentity(st) != kDosOk) return;
  const auto device = static_cast<uint64_t>(st.st_dev);
  LookAtProcesses([device](const DosFileIdentity& file) { return file.device == device; }, held);
}

void DosFindHoldersOfFiles(std::span<const std::string> names,
                           std::vector<std::vector<DosFileHolder>>& holders,
                           int& processes_not_seen, const DosHeldFiles* seen) {
  holders.assign(names.size(), {});
  processes_not_seen = 0;
  std::vector<SoughtFile> files;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string path;
    struct stat st;
    if (DosFindEntry(names[i], path) == kDosOk && stat(path.c_str(), &st) == 0) {
      files.push_back(SoughtFile{IdentityOf(st.st_dev, st.st_ino), i});
    }
  }
  if (files.empty()) return;
  DosHeldFiles looked;
  if (seen == nullptr || !seen->taken) {
    LookAtProcesses(
        [&files](const DosFileIdentity& held) {
          return std::any_of(files.begin(), files.end(),
                             [&held](const SoughtFile& file) { return file.file == held; });
        },
        looked);
    seen = &looked;
  }
  processes_not_seen = seen->processes_not_seen;
  for (const DosHeldFile& held : seen->held) {
    for (const SoughtFile& file : files) {
      if (file.file == held.file) holders[file.index].push_back(held.holder);
    }
  }
}
