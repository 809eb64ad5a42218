// What the tests ask of the files in a directory: the names that spell a
// file in any letter case, the kind of an entry, and a snapshot of every
// entry with its contents (and, where a test asks, its owner, mode and
// identity), to compare before and after a run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The name with its ASCII letters in lower case.
std::string LowerCase(std::string_view name);

// The names in `dir` that spell `name` in any letter case, sorted.
std::vector<std::string> NamesLike(const std::string& dir, std::string_view name);

// Size of the one entry that spells `name` in any letter case; -1 when none
// does or more than one does.
long long SizeOf(const std::string& dir, std::string_view name);

// Contents of the one file that spells `name` in any letter case; fails the
// test when none does or more than one does.
std::string ContentsOf(const std::string& dir, std::string_view name);

// A regular file, not a link to one.
bool IsRegularFile(const std::string& path);

// Every entry of a directory, name -> what it holds: a file's bytes, a
// link's target after "-> ", kDirectoryMark for a directory, kSpecialFileMark
// for a FIFO or a device. Links are not
// followed and directories not entered.
using DirSnapshot = std::map<std::string, std::string>;
inline constexpr std::string_view kDirectoryMark = "/";
inline constexpr std::string_view kSpecialFileMark = "|";
DirSnapshot Snapshot(const std::string& dir);

// The lock file a run holds while it runs: a snapshot taken while a
// program waits at its question holds it, one taken after any end never.
inline constexpr std::string_view kRunLockFile = "CONVERT.LCK";

// The snapshot of a directory while a program runs there: what it holds
// besides the run's lock file, which must be there (a failure says so).
DirSnapshot SnapshotDuringRun(const std::string& dir);

// The game's files of a snapshot: without a lock file, which a run that was
// killed leaves (the next run takes it over), and which is no game file.
DirSnapshot WithoutRunLock(DirSnapshot snapshot);

// Every file under dir, at any depth, by its path from dir ("OLD07/USERS.DAT");
// an empty directory does not show.
DirSnapshot TreeSnapshot(const std::string& dir);

// Fails the test unless `now` has the same names with the same bytes as
// `wanted`; each difference is named, not dumped.
void ExpectSameFiles(const DirSnapshot& now, const DirSnapshot& wanted);

// The facts a DirState records of each entry beside what it holds; the
// others stay 0, so that two states compare the facts asked for only.
enum EntryFacts : unsigned {
  kContentsOnly = 0,
  kOwnerAndMode = 1,  // owner, group and permission bits: kept by a conversion
  kIdentity = 2,      // inode, size and modification time: show a file rewritten,
                      // even with the same bytes
};

struct EntryState {
  std::string contents;  // as in DirSnapshot
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // the permission bits
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const EntryState&) const = default;
};

// Every entry of a directory, as in Snapshot, with the facts asked for
// (EntryFacts or-ed together).
using DirState = std::map<std::string, EntryState>;
DirState StateOf(const std::string& dir, unsigned facts);

// The same for every entry under dir at any depth, by its path from dir
// ("OLD07", "OLD07/USERS.DAT"); links are not followed.
DirState TreeStateOf(const std::string& dir, unsigned facts);

// How a failed comparison shows an entry: the size of its contents and its
// facts, not megabytes of data.
void PrintTo(const EntryState& entry, std::ostream* out);
