// The file layer on Linux: what stands around a run. The run lock on the
// game directory (the kernel's lock and the lock file), the drive the
// directory is on, and the processes that hold a file open.

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos_file.h"
#include "dos_file_host.h"
#include "dos_file_posix.h"

namespace {

// The run lock as this process holds it. At file scope: the signal handlers
// that end the program remove the lock file too (DosReleaseRunLockAtSignal).
struct HeldRunLock {
  // The game directory, open for the rest of the process's life (never
  // inherited by a program this one might start): the kernel's lock is on
  // it, and the lock file is made and removed through it.
  int directory_fd = -1;
  bool taken = false;
  // The lock file is this process's, with these bytes, until it is removed.
  volatile sig_atomic_t file_made = 0;
  char text[kDosLargestLockText] = {};
  size_t text_length = 0;
};
HeldRunLock g_run_lock;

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

// --- The lock file ----------------------------------------------------------------

// The first line of a small text file; empty when it cannot be read.
std::string FirstLineOf(const char* path) {
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return "";
  char line[256] = "";
  if (std::fgets(line, sizeof line, file) == nullptr) line[0] = '\0';
  std::fclose(file);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// What /proc tells of a process: whether it runs (a zombie has ended) and
// its start time in clock ticks after the machine's start; 0 when it does
// not run.
uint64_t StartTimeOf(int64_t pid) {
  const std::string stat = FirstLineOf(("/proc/" + std::to_string(pid) + "/stat").c_str());
  // "4711 (convert07) S 1 ...": the fields after the name, which may hold
  // spaces and parentheses itself, from the last ')'.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  char state = 0;
  unsigned long long start = 0;
  if (std::sscanf(
          stat.c_str() + name_end + 1,
          " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
          &state, &start) != 2) {
    return 0;
  }
  if (state == 'Z' || state == 'X' || state == 'x') return 0;
  return start;
}

// The PID namespace this process sees: its inode number, as text.
std::string PidNamespace() {
  char target[64];
  const ssize_t length = readlink("/proc/self/ns/pid", target, sizeof target - 1);
  if (length <= 0) return "";
  const std::string text(target, static_cast<size_t>(length));  // "pid:[4026531836]"
  const size_t open = text.find('[');
  const size_t close = text.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  return text.substr(open + 1, close - open - 1);
}

std::string HostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// A value that could not be read is written "-".
std::string OrDash(std::string text) {
  for (char& c : text) {
    if (c == ' ' || c == '\r' || c == '\n') c = '_';
  }
  return text.empty() ? "-" : text;
}

// Flushes the directory that holds the lock file: 0, or the errno of the
// failing flush. A file system that cannot flush a directory, and a
// directory that could not be opened (reached by name), count as flushed.
// Only calls a signal handler may make.
int FlushLockDirectory() {
  if (g_run_lock.directory_fd < 0) return 0;
  if (fsync(g_run_lock.directory_fd) != 0 && !IsUnsupported(errno)) return errno;
  return 0;
}

// Reads the lock file through the directory's descriptor, never through a
// link: 0 with its bytes; ENOENT when there is none; ELOOP or EISDIR for
// another kind of entry under its name; EFBIG for a file larger than any
// lock file; else the errno of the failing call. Only calls a signal
// handler may make.
int ReadLockFileInto(int directory_fd, char* buffer, size_t capacity, size_t& length) {
  length = 0;
  const int fd = openat(directory_fd, kDosRunLockFileName.data(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : ELOOP;
  }
  while (error == 0) {
    if (length == capacity) {
      error = EFBIG;
      break;
    }
    const ssize_t got = read(fd, buffer + length, capacity - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
  }
  close(fd);
  return error;
}

// Removes the lock file this process made, where the name still holds its
// bytes, and flushes the directory: 0, or the errno of the failing call.
// Only calls a signal handler may make.
int RemoveOwnLockFile() {
  if (!g_run_lock.file_made) return 0;
  char now[kDosLargestLockText];
  size_t length = 0;
  const int error = ReadLockFileInto(g_run_lock.directory_fd, now, sizeof now, length);
  // Gone, or another's now (removed by hand, and another run made it):
  // nothing of this run's is left to remove.
  if (error == ENOENT || (error == 0 && (length != g_run_lock.text_length ||
                                         std::memcmp(now, g_run_lock.text, length) != 0))) {
    g_run_lock.file_made = 0;
    return 0;
  }
  if (error != 0) return error;
  if (unlinkat(g_run_lock.directory_fd, kDosRunLockFileName.data(), 0) != 0) return errno;
  g_run_lock.file_made = 0;
  return FlushLockDirectory();
}

// The code of a failing call on the lock file; another kind of entry under
// its name is refused as DosCreate refuses it.
DosResult LockFileCode(int error) {
  if (error == EISDIR) return FileFailure(kDosAccessDenied, FileCondition::kIsDirectory);
  if (error == ELOOP) return FileFailure(kDosAccessDenied, FileCondition::kNotRegularFile);
  return DosErrorCode(error, kDosNaming);
}

}  // namespace

DosRunLockOwner DosHostThisRun(std::string_view program, std::string_view since) {
  DosRunLockOwner owner;
  owner.program = program;
  owner.host = OrDash(HostName());
  owner.pid = getpid();
  owner.since = since;
  owner.identity = "linux machine=" + OrDash(FirstLineOf("/etc/machine-id")) +
                   " boot=" + OrDash(FirstLineOf("/proc/sys/kernel/random/boot_id")) +
                   " pidns=" + OrDash(PidNamespace()) +
                   " start=" + std::to_string(StartTimeOf(getpid()));
  return owner;
}

namespace {

// The key=value words of an identity after its first word ("linux").
std::map<std::string, std::string> IdentityWords(const std::string& identity, std::string& system) {
  std::map<std::string, std::string> words;
  size_t at = 0;
  bool first = true;
  while (at < identity.size()) {
    size_t end = identity.find(' ', at);
    if (end == std::string::npos) end = identity.size();
    const std::string word = identity.substr(at, end - at);
    at = end + 1;
    if (first) {
      system = word;
      first = false;
      continue;
    }
    const size_t equals = word.find('=');
    if (equals != std::string::npos) words[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return words;
}

// Both known ("-": not known) and different.
bool KnownAndDifferent(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && a != "-" && b != "-" && a != b;
}

}  // namespace

DosLockHolder DosHostJudgeLockHolder(const DosRunLockOwner& holder) {
  const DosRunLockOwner me = DosHostThisRun("", "");
  std::string my_system;
  std::string its_system;
  auto mine = IdentityWords(me.identity, my_system);
  auto its = IdentityWords(holder.identity, its_system);
  if (holder.host != me.host || its_system != my_system ||
      KnownAndDifferent(its["machine"], mine["machine"])) {
    return DosLockHolder::kElsewhere;
  }
  // Made before this machine last started: its run has ended.
  if (KnownAndDifferent(its["boot"], mine["boot"])) return DosLockHolder::kEnded;
  // A process of another PID namespace (a container) cannot be looked at.
  if (KnownAndDifferent(its["pidns"], mine["pidns"])) return DosLockHolder::kRunsHere;
  const uint64_t start = StartTimeOf(holder.pid);
  if (start == 0) return DosLockHolder::kEnded;
  // The same number, another process: the number was given again.
  if (KnownAndDifferent(its["start"], std::to_string(start))) return DosLockHolder::kEnded;
  return DosLockHolder::kRunsHere;
}

bool DosHostDirectoryShared() {
  DosDrive drive;
  return DosLookAtDrive(drive) == kDosOk && drive.shared;
}

// The lock file is made before a run of root's takes the account of the
// game directory's owner (the lock comes first): it is given that owner and
// the directory's group, as everything the run makes there is, so that the
// game's account can remove one a killed run left. Where the file system
// keeps no owner (FAT) the call fails and changes nothing.
void GiveLockFileTheDirectorysOwner(int fd, int directory_fd) {
  struct stat directory;
  if (geteuid() != 0 || fstat(directory_fd, &directory) != 0) return;
  [[maybe_unused]] const int given = fchown(fd, directory.st_uid, directory.st_gid);
}

// The errors of a make where the directory takes no new file from this
// user: the run can change nothing there either.
bool RefusesNewFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

DosLockFileMade DosHostMakeLockFile(const std::string& text, DosResult& code) {
  code = kDosOk;
  const int directory_fd = g_run_lock.directory_fd;
  const int fd = openat(directory_fd, kDosRunLockFileName.data(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    const int error = errno;
    // A drive may tell a name made by another at the same moment by another
    // error (sshfs: EPERM): whatever the error, a name that is there now is
    // another run's lock file.
    struct stat st;
    if (error == EEXIST ||
        fstatat(directory_fd, kDosRunLockFileName.data(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return DosLockFileMade::kExists;
    }
    if (RefusesNewFiles(error)) return DosLockFileMade::kNotWritable;
    code = LockFileCode(error);
    return DosLockFileMade::kFailed;
  }
  GiveLockFileTheDirectorysOwner(fd, directory_fd);
  int error = 0;
  for (size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) error = put < 0 ? errno : ENOSPC;
    if (put > 0) done += static_cast<size_t>(put);
  }
  if (error == 0 && fsync(fd) != 0 && !IsUnsupported(errno)) error = errno;
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0) error = FlushLockDirectory();
  if (error != 0) {
    code = DosErrorCode(error, kDosWriting);
    unlinkat(directory_fd, kDosRunLockFileName.data(), 0);
    // No room for its bytes (a full disk, a quota, a file-size limit): the
    // run's first write meets the same.
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? DosLockFileMade::kNotWritable
                                                                : DosLockFileMade::kFailed;
  }
  std::memcpy(g_run_lock.text, text.data(), text.size());
  g_run_lock.text_length = text.size();
  g_run_lock.file_made = 1;
  return DosLockFileMade::kMade;
}

DosResult DosHostReadLockFile(std::string& text) {
  char buffer[kDosLargestLockText];
  size_t length = 0;
  // Before the lock is taken (a look), by name.
  const int fd = g_run_lock.directory_fd != -1 ? g_run_lock.directory_fd : AT_FDCWD;
  const int error = ReadLockFileInto(fd, buffer, sizeof buffer, length);
  text.assign(buffer, length);
  if (error == 0 || error == EFBIG) return kDosOk;  // too large: no whole lock file
  return LockFileCode(error);
}

DosResult DosHostDeleteLockFile() {
  if (unlinkat(g_run_lock.directory_fd, kDosRunLockFileName.data(), 0) != 0) {
    return CodeOfErrno(kDosNaming);
  }
  return kDosOk;
}

namespace {

// --- The drive -------------------------------------------------------------------

// The file systems that other machines may share, by statfs's f_type.
struct SharedKind {
  int64_t magic;
  const char* name;
};
constexpr SharedKind kSharedKinds[] = {
    {NFS_SUPER_MAGIC, "NFS"},
    {SMB_SUPER_MAGIC, "SMB"},
    {static_cast<int64_t>(CIFS_SUPER_MAGIC), "SMB"},
    {static_cast<int64_t>(SMB2_SUPER_MAGIC), "SMB"},
    {FUSE_SUPER_MAGIC, "FUSE"},
    {CEPH_SUPER_MAGIC, "Ceph"},
    {CODA_SUPER_MAGIC, "Coda"},
    {AFS_SUPER_MAGIC, "AFS"},
    {AFS_FS_MAGIC, "AFS"},
    {V9FS_MAGIC, "9P"},
    {NCP_SUPER_MAGIC, "NCP"},
    {0x0BD00BD0, "Lustre"},
    {OCFS2_SUPER_MAGIC, "OCFS2"},
    {0x01161970, "GFS2"},
};

const SharedKind* SharedKindOf(int64_t f_type) {
  // f_type is signed on some CPUs: the magic is its low 32 bits.
  const int64_t magic = f_type & 0xFFFFFFFF;
  for (const SharedKind& kind : kSharedKinds) {
    if (kind.magic == magic) return &kind;
  }
  return nullptr;
}

// The driver behind the FUSE mount that holds the current directory, as
// /proc/self/mountinfo names it ("fuse.sshfs" gives "sshfs"); empty when
// it does not tell.
std::string FuseDriverOfCurrentDirectory() {
  struct stat st;
  if (stat(".", &st) != 0) return "";
  FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
  if (mounts == nullptr) return "";
  std::string driver;
  char line[4096];
  while (driver.empty() && std::fgets(line, sizeof line, mounts) != nullptr) {
    unsigned major_number = 0, minor_number = 0;
    if (std::sscanf(line, "%*d %*d %u:%u", &major_number, &minor_number) != 2 ||
        major_number != major(st.st_dev) || minor_number != minor(st.st_dev)) {
      continue;
    }
    const char* separator = std::strstr(line, " - ");
    char type[128] = "";
    if (separator != nullptr && std::sscanf(separator + 3, "%127s", type) == 1 &&
        std::strncmp(type, "fuse.", 5) == 0) {
      driver = type + 5;
    }
  }
  std::fclose(mounts);
  return driver;
}

// The current directory's device and inode.
DosResult CurrentDirectoryIdentity(struct stat& st) {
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

DosResult DosTakeRunLock(DosRunLock& lock, std::string_view program, std::string_view since) {
  lock = DosRunLock{};
  if (g_run_lock.taken) {
    lock.state = kDosRunLockTaken;
    return kDosOk;
  }
  // A directory this user may enter but not read cannot be opened: it gets
  // no kernel lock, and its lock file is reached by name.
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const DosResult open_code = fd < 0 ? CodeOfErrno(kDosNaming) : kDosOk;
  int result = -1;
  do {
    result = fd < 0 ? -1 : flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && fd >= 0 && errno == EINTR);
  const int error = fd < 0 ? EBADF : result == 0 ? 0 : errno;
  if (error == EWOULDBLOCK) {
    lock.state = kDosRunLockHeld;
    struct stat st;
    if (fstat(fd, &st) == 0)
      lock.holder_pid = std::max<int64_t>(FlockHolderOf(st.st_dev, st.st_ino), 0);
    close(fd);
    return kDosOk;
  }
  if (fd >= 0 && error != 0 && !LockNotOffered(error)) {
    close(fd);
    return DosErrorCode(error, kDosNaming);
  }
  g_run_lock.directory_fd = fd >= 0 ? fd : AT_FDCWD;
  DosTakeRunLockFile(lock, program, since);
  if (lock.failure.failed() || lock.state == kDosRunLockHeld) {
    if (fd >= 0) close(fd);  // and the kernel's lock with it
    g_run_lock.directory_fd = -1;
    return kDosOk;
  }
  // Without the kernel's lock, the lock file alone keeps other runs out. A
  // directory that could not be opened and took no lock file leaves the run
  // without a lock: the open's failure is the run's.
  if (error == 0 || lock.lock_file_made) lock.state = kDosRunLockTaken;
  g_run_lock.taken = lock.state == kDosRunLockTaken;
  return g_run_lock.taken ? kDosOk : open_code;
}

bool DosRunLockFileStillOurs() {
  if (!g_run_lock.file_made) return true;
  char now[kDosLargestLockText];
  size_t length = 0;
  const int error = ReadLockFileInto(g_run_lock.directory_fd, now, sizeof now, length);
  if (error != 0) return true;  // gone (removed by hand: nobody else's), or cannot tell
  if (length == g_run_lock.text_length && std::memcmp(now, g_run_lock.text, length) == 0) {
    return true;
  }
  g_run_lock.file_made = 0;  // another's now: never removed by this run
  g_run_lock.taken = false;
  return false;
}

DosResult DosReleaseRunLock() {
  const int error = RemoveOwnLockFile();
  if (error == 0) return kDosOk;
  return DosErrorCode(error, kDosNaming);
}

void DosReleaseRunLockAtSignal() {
  RemoveOwnLockFile();
}

DosResult DosLookAtRunLock(DosRunLock& lock) {
  lock = DosRunLock{};
  struct stat st;
  DosResult code = CurrentDirectoryIdentity(st);
  if (code != kDosOk) return code;
  if (g_run_lock.taken) {
    lock.state = kDosRunLockTaken;
    return kDosOk;
  }
  const int64_t holder = FlockHolderOf(st.st_dev, st.st_ino);
  if (holder > 0) {
    lock.state = kDosRunLockHeld;
    lock.holder_pid = holder;
    return kDosOk;
  }
  // No /proc/locks: the kernel's lock cannot be seen, the lock file can.
  lock.state = holder < 0 ? kDosRunLockNotOffered : kDosRunLockTaken;
  DosLookAtRunLockFile(lock);
  return kDosOk;
}

DosResult DosLookAtDrive(DosDrive& drive) {
  drive = DosDrive{};
  struct statfs disk;
  if (statfs(".", &disk) != 0) return CodeOfErrno(kDosNaming);
  const SharedKind* kind = SharedKindOf(disk.f_type);
  if (kind == nullptr) return kDosOk;
  drive.shared = true;
  drive.kind = kind->name;
  if (kind->magic == FUSE_SUPER_MAGIC) {
    const std::string driver = FuseDriverOfCurrentDirectory();
    if (!driver.empty()) drive.kind = driver + " through FUSE";
  }
  return kDosOk;
}

DosResult DosFindFileHolders(std::string_view name, std::vector<DosFileHolder>& holders,
                             int& processes_not_seen) {
  holders.clear();
  std::string path;
  const DosResult code = DosFindEntry(name, path);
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
                           int& processes_not_seen, const DosHeldFiles* seen,
                           const DosDirectorySnapshot* directory) {
  holders.assign(names.size(), {});
  processes_not_seen = 0;
  std::vector<SoughtFile> files;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string path;
    struct stat st;
    if (DosFindEntry(names[i], path, directory) == kDosOk && stat(path.c_str(), &st) == 0) {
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
