/*
 * Reads a directory into maps for comparison. StateOf lists each entry with lstat, so links are
 * never followed, and stores a file's bytes, a link's target, or a mark for a directory or a
 * special file, plus owner, mode and identity only when asked. Snapshot keeps just the contents;
 * TreeStateOf and TreeSnapshot recurse into subdirectories and key entries by their relative path.
 * NamesLike, SizeOf and ContentsOf find a file by name in any letter case and treat several
 * matches as an error.
 */
#include "dir_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "scratch.h"

namespace fs = std::filesystem;

namespace {

std::string LinkTarget(const std::string& path) {
  // A target longer than 4096 bytes is cut off, because readlink neither null-terminates nor
  // reports truncation; the string is resized to the returned length.
  std::string target(4096, '\0');
  ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0) {
    ADD_FAILURE() << "cannot read the link " << path;
    return {};
  }
  target.resize(static_cast<size_t>(length));
  return target;
}

}  // namespace

std::string LowerCase(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    // Only ASCII letters change; any other byte stays as it is.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::vector<std::string> NamesLike(const std::string& dir, std::string_view name) {
  std::vector<std::string> names;
  for (const std::string& entry : ListDir(dir)) {
    // Both sides are compared in lower case, so "users.dat" and "USERS.DAT" both match; the order
    // is ListDir's.
    if (LowerCase(entry) == LowerCase(name)) names.push_back(entry);
  }
  return names;
}

long long SizeOf(const std::string& dir, std::string_view name) {
  std::vector<std::string> names = NamesLike(dir, name);
  // No match and several matches both give -1, so a caller can tell them apart only with
  // NamesLike.
  if (names.size() != 1) return -1;
  return static_cast<long long>(fs::file_size(JoinPath(dir, names[0])));
}

std::string ContentsOf(const std::string& dir, std::string_view name) {
  std::vector<std::string> names = NamesLike(dir, name);
  if (names.size() != 1) {
    ADD_FAILURE() << names.size() << " entries named like " << name;
    return {};
  }
  return ReadFileText(JoinPath(dir, names[0]));
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // lstat, not stat, so a link to a regular file does not count.
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

DirState StateOf(const std::string& dir, unsigned facts) {
  DirState state;
  for (const std::string& name : ListDir(dir)) {
    std::string path = JoinPath(dir, name);
    struct stat st;
    // An entry that vanished or cannot be examined is reported and left out of the state.
    if (lstat(path.c_str(), &st) != 0) {
      ADD_FAILURE() << "cannot look at " << path;
      continue;
    }
    EntryState& entry = state[name];
    if (S_ISDIR(st.st_mode)) {
      entry.contents = kDirectoryMark;
    } else if (S_ISLNK(st.st_mode)) {
      entry.contents = "-> " + LinkTarget(path);
    } else if (!S_ISREG(st.st_mode)) {
      // Reading a FIFO could block until a writer appears, so special files get only the mark.
      entry.contents = kSpecialFileMark;  // a FIFO or a device: never read
    } else {
      entry.contents = ReadFileText(path);
    }
    if (facts & kOwnerAndMode) {
      entry.owner = st.st_uid;
      entry.group = st.st_gid;
      // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
      // bits.
      entry.mode = st.st_mode & 07777;
    }
    if (facts & kIdentity) {
      entry.inode = st.st_ino;
      entry.size = st.st_size;
      // Seconds and nanoseconds are joined into one nanosecond count, so a rewrite within the same
      // second still shows.
      entry.modified_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    }
  }
  return state;
}

void PrintTo(const EntryState& entry, std::ostream* out) {
  *out << entry.contents.size() << " bytes of contents";
  // Contents of up to 16 bytes are printed in full; longer ones only by their size.
  if (entry.contents.size() <= 16) *out << " \"" << entry.contents << "\"";
  *out << ", owner " << entry.owner << ":" << entry.group << ", mode " << std::oct << entry.mode
       << std::dec << ", inode " << entry.inode << ", size " << entry.size << ", modified "
       << entry.modified_ns << " ns";
}

DirSnapshot Snapshot(const std::string& dir) {
  DirSnapshot snapshot;
  for (auto& [name, entry] : StateOf(dir, kContentsOnly))
    snapshot[name] = std::move(entry.contents);
  return snapshot;
}

DirSnapshot SnapshotDuringRun(const std::string& dir) {
  DirSnapshot snapshot = Snapshot(dir);
  // erase returns the number of entries removed, so 1 proves the lock file was there; either way
  // it is gone from the result.
  EXPECT_EQ(snapshot.erase(std::string(kRunLockFile)), 1u)
      << "no lock file while the run waits in " << dir;
  return snapshot;
}

DirSnapshot WithoutRunLock(DirSnapshot snapshot) {
  snapshot.erase(std::string(kRunLockFile));
  return snapshot;
}

void ExpectSameFiles(const DirSnapshot& now, const DirSnapshot& wanted) {
  for (const auto& [name, bytes] : wanted) {
    auto found = now.find(name);
    if (found == now.end()) {
      ADD_FAILURE() << name << " is missing";
    } else if (found->second != bytes) {
      ADD_FAILURE() << name << " differs (" << found->second.size() << " bytes against "
                    << bytes.size() << ")";
    }
  }
  for (const auto& [name, bytes] : now) {
    if (wanted.count(name) == 0) ADD_FAILURE() << name << " is left over";
  }
}

DirState TreeStateOf(const std::string& dir, unsigned facts) {
  DirState tree;
  for (auto& [name, entry] : StateOf(dir, facts)) {
    if (entry.contents == kDirectoryMark) {
      // A subdirectory's entries are added with its name as prefix, and the directory's own entry
      // is kept too, so an empty directory still shows by its mark.
      for (auto& [path, below] : TreeStateOf(dir + "/" + name, facts)) {
        tree[name + "/" + path] = std::move(below);
      }
    }
    tree[name] = std::move(entry);
  }
  return tree;
}

DirSnapshot TreeSnapshot(const std::string& dir) {
  DirSnapshot tree;
  for (auto& [name, contents] : Snapshot(dir)) {
    // Unlike TreeStateOf, directory entries themselves are dropped here, so an empty directory
    // leaves no trace.
    if (contents != kDirectoryMark) {
      tree[name] = std::move(contents);
      continue;
    }
    for (auto& [path, below] : TreeSnapshot(dir + "/" + name)) {
      tree[name + "/" + path] = std::move(below);
    }
  }
  return tree;
}
