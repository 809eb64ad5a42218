// Both programs cut off by a power failure, as a model. One real run is
// traced; after each of its calls that change a file (an open that may
// write, a write, a truncate, a flush, a rename, a link, a delete) the model
// holds what is in the cache and what is surely on disk, and from that the
// states a power cut at that instant can leave. The program is then run
// again from each such state, to its end.
//
// The model:
//  - A file's bytes are on disk as of its last fsync or fdatasync (a file
//    there before the run: its bytes at the start; a file created in the
//    run: empty). Bytes written since can come back as written, as before
//    the writes (lost), as a prefix of them (torn: halfway, and one byte
//    short of the whole), or with every byte past the flushed ones read back
//    as zeros. Where more than one file holds unflushed bytes, each choice
//    is made for all of them, and for each of them alone.
//  - The directory's names are on disk as of its last fsync. The creates,
//    renames, links and deletes since can each be undone, in order from the
//    last: every suffix of them undone. A file keeps its identity through a
//    rename, so an undone rename brings back the file the name held.
//  - A rename over a name that holds a file (users.tmp over USERS.DAT,
//    CONVERT.TMP over CONVERT.LOG) is two changes, as FAT and exFAT make it
//    (Windows' replacing move there too): the removal of the file the new
//    name held, then the rename. A cut can keep the removal and undo the
//    rename: the new name gone, the file still under its old name, its bytes
//    chosen as in every other state.
//  - The kept folder (OLD07, OLDB3) is a directory of its own: a name change
//    in it, or a rename between it and the game directory, is on disk once
//    each directory it touches has been flushed since; the folder itself is
//    made by a mkdir, a name change of the game directory.
//
// This is harsher than ext4 with data=ordered, the usual journaling setup:
// there a file's data reaches the disk before the commit that makes its new
// size or its rename durable, so zeros past a flushed size and a rename
// kept without the bytes it was meant to carry cannot be seen, and an fsync
// of a file commits the names made before it too. Not modelled: bytes
// written over old ones in the middle of a file and torn there (the programs
// write new files and the record's end only), lost metadata other than a
// file's size (owner, mode), and a disk that lies about its flushes.
//
// From every state the rerun must end as one uninterrupted run ends: the
// same names and bytes, and the record of the conversion (CONVERT.LOG)
// finished, claiming no more than its files show. From every state an undo
// instead must give back the original files. In every state the
// record already claims no more than its files show. No state is one a
// rerun should refuse: every change of the run is announced in the record
// before it is made, and a torn or zeroed last line of the record is
// ignored.
//
// The points are sampled with a fixed seed when a run has more of them than
// VANTREL_POWER_CUT_POINTS (the environment variable; the build sets the
// default, smaller under the sanitizers); the points after a call on the
// run's lock file (CONVERT.LCK: made, written, flushed, removed) are always
// taken.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "background_run.h"
#include "clean_run.h"
#include "dir_files.h"
#include "programs.h"
#include "record_claims.h"
#include "scratch.h"
#include "syscall_trace.h"

namespace {

int PointsPerRun() {
  if (const char* value = std::getenv("VANTREL_POWER_CUT_POINTS")) {
    const int points = std::atoi(value);
    if (points > 0) return points;
  }
  return VANTREL_POWER_CUT_POINTS;
}

using Bytes = std::shared_ptr<const std::string>;

// One file as the model knows it, whatever names it has.
struct ModelFile {
  Bytes on_disk;       // as of its last flush
  Bytes cached;        // as the program last left it
  bool stale = false;  // written since `cached` was read
  // Flushed while it had no name (a file made without one, O_TMPFILE): its
  // bytes could not be read then, and are on disk as they are read once it
  // has a name, unless written to since.
  bool flushed_unread = false;
};

enum class NameChange : uint8_t { kCreate, kRename, kLink, kDelete };

struct DirChange {
  NameChange kind;
  std::string name;
  std::string new_name;   // kRename, kLink
  int file = -1;          // kCreate
  bool replaced = false;  // kDelete: the first half of a rename over the name
  // The directories whose flush it still waits for.
  std::set<std::string> waiting = {};
};

// The directory a name is in: "." or "OLD07".
std::string DirectoryOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : name.substr(0, slash);
}

using Names = std::map<std::string, int>;  // name -> file

// The model at one instant: the files, their names in the cache and on
// disk, and the name changes since the directory's last flush, in order.
struct Model {
  std::vector<ModelFile> files;
  Names cached_names;
  Names names_on_disk;
  std::vector<DirChange> unflushed;
};

void ApplyChange(Names& names, const DirChange& change) {
  switch (change.kind) {
    case NameChange::kCreate:
      names[change.name] = change.file;
      break;
    case NameChange::kRename: {
      const auto found = names.find(change.name);
      if (found == names.end()) break;
      const int file = found->second;
      names.erase(found);
      names[change.new_name] = file;
      break;
    }
    case NameChange::kLink:
      if (names.count(change.name) != 0) names[change.new_name] = names[change.name];
      break;
    case NameChange::kDelete:
      names.erase(change.name);
      break;
  }
}

// The name as the model keeps it: "./USERS.DAT" is "USERS.DAT".
std::string Plain(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  return name;
}

constexpr int kDirectory = -2;

// Follows a traced run: the model, the program's descriptors, and the model
// after every call that changes a file.
struct Tracker {
  std::string dir;
  Model model;
  std::map<int64_t, int> descriptors;              // fd -> file, or kDirectory
  std::map<int64_t, std::string> directory_names;  // fd -> "." or "OLD07"
  std::map<std::string, int> unnamed;              // "(unnamed 1)" -> its file
  std::vector<Model> points;
  std::vector<std::string> point_names;  // the call each point follows
};

void StartTracking(Tracker& tracker, const std::string& dir) {
  tracker.dir = dir;
  for (const auto& [name, bytes] : Snapshot(dir)) {
    const Bytes shared = std::make_shared<const std::string>(bytes);
    tracker.model.cached_names[name] = static_cast<int>(tracker.model.files.size());
    tracker.model.files.push_back(ModelFile{shared, shared, false});
  }
  tracker.model.names_on_disk = tracker.model.cached_names;
}

// Reads the file's bytes again when it was written since.
void Refresh(Tracker& tracker, int file) {
  ModelFile& known = tracker.model.files[file];
  if (!known.stale) return;
  for (const auto& [name, named] : tracker.model.cached_names) {
    if (named != file) continue;
    known.cached = std::make_shared<const std::string>(ReadFileText(JoinPath(tracker.dir, name)));
    known.stale = false;
    if (known.flushed_unread) known.on_disk = known.cached;
    known.flushed_unread = false;
    return;
  }
}

int FileNamed(const Tracker& tracker, const std::string& name) {
  const auto found = tracker.model.cached_names.find(name);
  return found == tracker.model.cached_names.end() ? -1 : found->second;
}

int FileOfDescriptor(const Tracker& tracker, uint64_t fd) {
  const auto found = tracker.descriptors.find(static_cast<int64_t>(fd));
  return found == tracker.descriptors.end() ? -1 : found->second;
}

// The calls of each kind the model follows; those without "at" exist on
// x86-64 only.
const long kOpens[] = {
    SYS_openat,
#ifdef SYS_open
    SYS_open,
    SYS_creat,
#endif
};
const long kWrites[] = {SYS_write,   SYS_pwrite64,  SYS_writev,
                        SYS_pwritev, SYS_ftruncate, SYS_fallocate};
const long kFlushes[] = {SYS_fsync, SYS_fdatasync};
const long kRenames[] = {
    SYS_renameat,
    SYS_renameat2,
#ifdef SYS_rename
    SYS_rename,
#endif
};
const long kLinks[] = {
    SYS_linkat,
#ifdef SYS_link
    SYS_link,
#endif
};
const long kMakeDirectories[] = {
    SYS_mkdirat,
#ifdef SYS_mkdir
    SYS_mkdir,
#endif
};
const long kDeletes[] = {
    SYS_unlinkat,
#ifdef SYS_unlink
    SYS_unlink,
#endif
};

bool IsOneOf(uint64_t nr, std::span<const long> calls) {
  return std::find(calls.begin(), calls.end(), static_cast<long>(nr)) != calls.end();
}

bool IsRename(uint64_t nr) {
  return IsOneOf(nr, kRenames);
}

// At a call's entry: a file about to lose its last name is read while it
// can be, since an undone rename or delete brings it back.
void BeforeCall(Tracker& tracker, const TracedCall& call) {
  if (IsRename(call.nr) || IsOneOf(call.nr, kDeletes)) {
    const std::string losing = Plain(IsRename(call.nr) ? call.second_file : call.file);
    const int file = FileNamed(tracker, losing);
    if (file >= 0) Refresh(tracker, file);
  }
}

void Open(Tracker& tracker, const TracedCall& call, int64_t fd) {
  const std::string name = Plain(call.file);
  uint64_t flags = call.args[2];  // openat's
#ifdef SYS_open
  if (call.nr == SYS_open) flags = call.args[1];
  if (call.nr == SYS_creat) flags = O_CREAT | O_WRONLY | O_TRUNC;
#endif
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    // A file without a name: its bytes count once a link gives it one.
    const Bytes empty = std::make_shared<const std::string>();
    tracker.unnamed[name] = static_cast<int>(tracker.model.files.size());
    tracker.descriptors[fd] = static_cast<int>(tracker.model.files.size());
    tracker.model.files.push_back(ModelFile{empty, empty, true});
    return;
  }
  if (name == "." || name.empty() || (flags & O_DIRECTORY) != 0) {
    tracker.descriptors[fd] = kDirectory;
    tracker.directory_names[fd] = name.empty() ? "." : name;
    return;
  }
  int file = FileNamed(tracker, name);
  Model& model = tracker.model;
  if (file < 0) {
    file = static_cast<int>(model.files.size());
    const Bytes empty = std::make_shared<const std::string>();
    model.files.push_back(ModelFile{empty, empty, true});
    model.cached_names[name] = file;
    model.unflushed.push_back(
        DirChange{NameChange::kCreate, name, {}, file, false, {DirectoryOf(name)}});
  } else if ((flags & O_TRUNC) != 0) {
    model.files[file].stale = true;
  }
  tracker.descriptors[fd] = file;
}

// A directory's flush: every name change waiting for no other directory is
// on disk then, in the order made.
void FlushDirectory(Model& model, const std::string& directory) {
  std::vector<DirChange> still;
  for (DirChange& change : model.unflushed) {
    change.waiting.erase(directory);
    if (change.waiting.empty()) {
      ApplyChange(model.names_on_disk, change);
    } else {
      still.push_back(std::move(change));
    }
  }
  model.unflushed = std::move(still);
}

void Flush(Tracker& tracker, uint64_t fd) {
  const int file = FileOfDescriptor(tracker, fd);
  Model& model = tracker.model;
  if (file == kDirectory) {
    FlushDirectory(model, tracker.directory_names[static_cast<int64_t>(fd)]);
  } else if (file >= 0) {
    Refresh(tracker, file);
    if (model.files[file].stale) {
      model.files[file].flushed_unread = true;  // no name to read it by yet
    } else {
      model.files[file].on_disk = model.files[file].cached;
    }
  }
}

void ChangeName(Tracker& tracker, DirChange change) {
  change.waiting.insert(DirectoryOf(change.name));
  if (!change.new_name.empty()) change.waiting.insert(DirectoryOf(change.new_name));
  ApplyChange(tracker.model.cached_names, change);
  tracker.model.unflushed.push_back(std::move(change));
}

// A rename over a name that holds another file: the removal of that file,
// then the rename.
void Rename(Tracker& tracker, const std::string& from, const std::string& to) {
  const int replaced = FileNamed(tracker, to);
  if (replaced >= 0 && replaced != FileNamed(tracker, from)) {
    ChangeName(tracker, {NameChange::kDelete, to, {}, -1, true});
  }
  ChangeName(tracker, {NameChange::kRename, from, to});
}

// At a call's exit, with its result.
void AfterCall(Tracker& tracker, const TracedCall& call, int64_t result) {
  if (result < 0) return;
  const uint64_t nr = call.nr;
  if (IsOneOf(nr, kOpens)) {
    Open(tracker, call, result);
  } else if (IsOneOf(nr, kMakeDirectories)) {
    // A directory's entry: it holds what a snapshot shows of a directory.
    Model& model = tracker.model;
    const int file = static_cast<int>(model.files.size());
    const Bytes mark = std::make_shared<const std::string>(kDirectoryMark);
    model.files.push_back(ModelFile{mark, mark, false});
    ChangeName(tracker, {NameChange::kCreate, Plain(call.file), {}, file});
  } else if (nr == SYS_close) {
    tracker.descriptors.erase(static_cast<int64_t>(call.args[0]));
    tracker.directory_names.erase(static_cast<int64_t>(call.args[0]));
  } else if (IsOneOf(nr, kWrites)) {
    const int file = FileOfDescriptor(tracker, call.args[0]);
    if (file >= 0) {
      tracker.model.files[file].stale = true;
      tracker.model.files[file].flushed_unread = false;
    }
  } else if (IsOneOf(nr, kFlushes)) {
    Flush(tracker, call.args[0]);
  } else if (IsRename(nr)) {
    Rename(tracker, Plain(call.file), Plain(call.second_file));
  } else if (IsOneOf(nr, kLinks) && tracker.unnamed.count(call.file) != 0) {
    // A file without a name gets its first.
    ChangeName(tracker,
               {NameChange::kCreate, Plain(call.second_file), {}, tracker.unnamed[call.file]});
  } else if (IsOneOf(nr, kLinks)) {
    ChangeName(tracker, {NameChange::kLink, Plain(call.file), Plain(call.second_file)});
  } else if (IsOneOf(nr, kDeletes)) {
    ChangeName(tracker, {NameChange::kDelete, Plain(call.file), {}});
  }
  if (!ChangesFiles(call)) return;
  for (const auto& [name, file] : tracker.model.cached_names) Refresh(tracker, file);
  tracker.points.push_back(tracker.model);
  tracker.point_names.push_back(SyscallName(nr) + " " + call.file +
                                (call.second_file.empty() ? "" : " " + call.second_file));
}

// --- The states a power cut leaves --------------------------------------------------

enum class DataCut : uint8_t { kLost, kTornHalfway, kTornByteShort, kZeros };
const DataCut kDataCuts[] = {DataCut::kLost, DataCut::kTornHalfway, DataCut::kTornByteShort,
                             DataCut::kZeros};

const char* DataCutName(DataCut cut) {
  switch (cut) {
    case DataCut::kLost:
      return "unflushed bytes lost";
    case DataCut::kTornHalfway:
      return "unflushed bytes torn halfway";
    case DataCut::kTornByteShort:
      return "unflushed bytes torn one byte short";
    case DataCut::kZeros:
      return "unflushed bytes read back as zeros";
  }
  return "";
}

// What a file holds after the cut.
Bytes BytesAfterCut(const ModelFile& file, DataCut cut) {
  const std::string& flushed = *file.on_disk;
  const std::string& cached = *file.cached;
  if (flushed == cached) return file.on_disk;
  // The bytes since the flush, past the part both share.
  size_t shared = 0;
  while (shared < flushed.size() && shared < cached.size() && flushed[shared] == cached[shared]) {
    ++shared;
  }
  switch (cut) {
    case DataCut::kLost:
      return file.on_disk;
    case DataCut::kTornHalfway:
      return std::make_shared<const std::string>(
          cached.substr(0, shared + (cached.size() - shared) / 2));
    case DataCut::kTornByteShort:
      return std::make_shared<const std::string>(
          cached.substr(0, cached.size() > shared ? cached.size() - 1 : shared));
    case DataCut::kZeros: {
      std::string zeros = cached;
      std::fill(zeros.begin() + static_cast<std::ptrdiff_t>(shared), zeros.end(), '\0');
      return std::make_shared<const std::string>(std::move(zeros));
    }
  }
  return file.cached;
}

struct CutState {
  std::map<std::string, Bytes> files;
  std::string how;  // the point and the choices, for messages
};

// Every state a cut at the point can leave. Where more than one file holds
// unflushed bytes, each choice is made for all of them and for each one
// alone (the others keeping theirs).
std::vector<CutState> StatesAt(const Model& model, const std::string& point) {
  std::vector<CutState> states;
  Names names = model.names_on_disk;
  for (size_t kept = 0; kept <= model.unflushed.size(); ++kept) {
    if (kept > 0) ApplyChange(names, model.unflushed[kept - 1]);
    std::string changes = "; " + std::to_string(kept) + " of " +
                          std::to_string(model.unflushed.size()) + " unflushed name changes kept";
    if (kept > 0 && model.unflushed[kept - 1].replaced) {
      changes += " (" + model.unflushed[kept - 1].name + " removed, its replacing rename undone)";
    }
    changes += "; ";
    std::set<int> unflushed_files;
    for (const auto& [name, file] : names) {
      if (*model.files[file].on_disk != *model.files[file].cached) unflushed_files.insert(file);
    }
    CutState whole;
    for (const auto& [name, file] : names) whole.files[name] = model.files[file].cached;
    whole.how = "cut after " + point + changes + "every byte kept";
    states.push_back(std::move(whole));
    std::vector<int> which = {-1};  // -1: every file at once
    if (unflushed_files.size() > 1)
      which.insert(which.end(), unflushed_files.begin(), unflushed_files.end());
    for (int only : which) {
      for (DataCut cut : kDataCuts) {
        if (unflushed_files.empty()) continue;
        CutState state;
        std::string cut_names;
        for (const auto& [name, file] : names) {
          const bool cut_here = unflushed_files.count(file) != 0 && (only < 0 || only == file);
          state.files[name] =
              cut_here ? BytesAfterCut(model.files[file], cut) : model.files[file].cached;
          if (cut_here) cut_names += " " + name;
        }
        state.how = "cut after " + point + changes + DataCutName(cut) + " in" + cut_names;
        states.push_back(std::move(state));
      }
    }
  }
  return states;
}

// The states' names and bytes, to leave out a state seen before.
std::string Fingerprint(const CutState& state) {
  std::string print;
  for (const auto& [name, bytes] : state.files) {
    print += name + "\n" + std::to_string(bytes->size()) + ":" +
             std::to_string(std::hash<std::string>{}(*bytes)) + "\n";
  }
  return print;
}

// The points to cut at: all of them, or `wanted` of them, one drawn with a
// fixed seed from each of `wanted` equal stretches of the run.
std::vector<size_t> ChosenPoints(size_t points, size_t wanted) {
  std::vector<size_t> chosen;
  if (points <= wanted) {
    for (size_t i = 0; i < points; ++i) chosen.push_back(i);
    return chosen;
  }
  std::mt19937 random(14);
  for (size_t stretch = 0; stretch < wanted; ++stretch) {
    const size_t first = stretch * points / wanted;
    const size_t end = (stretch + 1) * points / wanted;
    chosen.push_back(first + random() % (end - first));
  }
  return chosen;
}

// The state's entries: directories first, then the files (those in the
// kept folder into it).
void WriteState(const CutState& state, const std::string& dir) {
  RemoveTree(dir);
  ASSERT_EQ(RunShell("mkdir -p '" + dir + "'"), 0);
  for (const auto& [name, bytes] : state.files) {
    if (*bytes == kDirectoryMark) {
      ASSERT_EQ(RunShell("mkdir -p '" + JoinPath(dir, name) + "'"), 0);
    }
  }
  for (const auto& [name, bytes] : state.files) {
    if (*bytes == kDirectoryMark) continue;
    ASSERT_EQ(RunShell("mkdir -p '" + JoinPath(dir, DirectoryOf(name)) + "'"), 0);
    WriteFileText(JoinPath(dir, name), *bytes);
  }
}

// A directory's entries as a snapshot shows them: the game directory's
// entries, the kept folder's as "OLD07/USERS.DAT".
DirSnapshot SnapshotWithFolders(const std::string& dir) {
  DirSnapshot all = Snapshot(dir);
  for (const auto& [name, bytes] : Snapshot(dir)) {
    if (bytes != kDirectoryMark) continue;
    for (const auto& [inner, inner_bytes] : Snapshot(JoinPath(dir, name))) {
      all[name + "/" + inner] = inner_bytes;
    }
  }
  return all;
}

// The record's appends as FUSE FAT takes them: a write that extends the
// record through a new open is refused (EPERM), and the program writes the
// whole record anew under another name and puts it in the record's place.
CallAction AsOnFat(const std::string& dir, const TracedCall& call) {
  if (call.nr == SYS_write && LowerCase(call.file) == "convert.log" &&
      SizeOf(dir, "convert.log") > 0) {
    return CallAction{CallAction::kFail, EPERM};
  }
  return CallAction{};
}

// A run (or with `undo`, an undo answered Y) to its end; with
// `fat_appends`, traced and its record's appends refused as on FUSE FAT.
FinishedRun RunOnce(const Program& program, const std::string& dir, bool fat_appends,
                    bool undo = false) {
  const std::vector<std::string> argv =
      undo ? std::vector<std::string>{program.path, "--undo"} : std::vector{program.path};
  const std::string keys = undo ? "y" : program.keys;
  if (!fat_appends) return RunToEnd(argv, dir, keys);
  const TracedRun run =
      RunTraced(argv, dir, keys, [&](const TracedCall& call) { return AsOnFat(dir, call); });
  return FinishedRun{run.timed_out ? -1 : ShellStatusOf(run.exit), run.output};
}

// After the rerun the kept folder holds what the clean run's holds: the
// same names, each with the same bytes.
void ExpectKeptFolderAsClean(const std::string& dir, const DirSnapshot& clean_with_folders) {
  const DirSnapshot after = SnapshotWithFolders(dir);
  for (const auto& [name, bytes] : clean_with_folders) {
    if (name.find('/') == std::string::npos) continue;
    const auto found = after.find(name);
    EXPECT_TRUE(found != after.end() && found->second == bytes)
        << name << " is not the clean run's after the rerun";
  }
  for (const auto& [name, bytes] : after) {
    if (name.find('/') == std::string::npos) continue;
    EXPECT_EQ(clean_with_folders.count(name), 1u) << name << " is left over after the rerun";
  }
}

// USERS.DAT of one named player in 304 empty 0.07 slots: converted, its
// size is both 304 records of 0.08 and 319 of 0.07, and its records cannot
// tell which. Only the record of the conversion tells a rerun that it is
// converted, so a record line lost while its change is kept shows.
void OnePlayerInEmptySlots(const std::string& dir) {
  constexpr size_t kSlots = 304;
  constexpr size_t kUsers07 = 1216;
  std::vector<uint8_t> users(kSlots * kUsers07, 0);
  const std::string name =
      "\x05"
      "Alice";
  std::copy(name.begin(), name.end(), users.begin());
  WriteFileBytes(JoinPath(dir, "USERS.DAT"), users);
}

struct CutGame {
  const Program* program;
  std::string what;
  std::string sample;                               // a sample game, or empty
  std::string make_game;                            // else make_game's options besides the release
  void (*shape)(const std::string& dir) = nullptr;  // changes the game before the run
  bool fat_appends = false;  // the record's appends refused as on FUSE FAT (AsOnFat)
};

const CutGame kCutGames[] = {
    {&kConvert07, "the sample", "game07", ""},
    {&kConvertB3, "the sample", "gameb3", ""},
    {&kConvert07, "the sample, USERS.DAT in empty slots the files cannot tell", "game07", "",
     OnePlayerInEmptySlots},
    // Record files of several of the 1 MiB buffers they go through.
    {&kConvert07, "a game of several megabytes", "",
     "--side-files --users 2000 --npcs 900 --objects 1200 --mil 12"},
    {&kConvertB3, "the sample, the record's appends refused as on FUSE FAT", "gameb3", "", nullptr,
     true},
    // Where the files cannot tell, a record lost between the halves of its
    // own replacement shows.
    {&kConvert07, "USERS.DAT in empty slots, the record's appends refused as on FUSE FAT", "game07",
     "", OnePlayerInEmptySlots, true},
};

// A scratch directory in memory where there is one: the reruns flush their
// files, which costs nothing there, and what a flush keeps is the model's
// business, not the disk's.
struct MemoryScratch {
  MemoryScratch() {
    char pattern[] = "/dev/shm/vantrel-power-cut-XXXXXX";
    if (access("/dev/shm", W_OK) == 0 && mkdtemp(pattern) != nullptr) {
      path = pattern;
    } else {
      path = MakeScratchDir();
    }
  }
  ~MemoryScratch() { RemoveTree(path); }
  MemoryScratch(const MemoryScratch&) = delete;
  MemoryScratch& operator=(const MemoryScratch&) = delete;
  std::string path;
};

TEST(PowerCut, FromEveryStateACutLeavesTheRerunEndsCleanAndTheRecordClaimsNoMore) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const CutGame& game : kCutGames) {
    const Program& program = *game.program;
    SCOPED_TRACE(program.name + " on " + game.what);
    MemoryScratch scratch;
    const std::string original = JoinPath(scratch.path, "original");
    const std::string traced = JoinPath(scratch.path, "traced");
    const std::string cut = JoinPath(scratch.path, "cut");
    if (game.sample.empty()) {
      MakeGame(program.release + " '" + original + "' " + game.make_game);
    } else {
      CopyGame(JoinPath(SAMPLE_DIR, game.sample), original);
    }
    if (game.shape != nullptr) game.shape(original);
    ASSERT_FALSE(HasFailure());
    const DirSnapshot original_files = Snapshot(original);

    // The clean run, and the traced one, which must do the same.
    CopyGame(original, cut);
    const FinishedRun clean_run = RunOnce(program, cut, game.fat_appends);
    ASSERT_EQ(clean_run.status, 0) << clean_run.output;
    const DirSnapshot clean = Snapshot(cut);
    const DirSnapshot clean_with_folders = SnapshotWithFolders(cut);
    CopyGame(original, traced);
    Tracker tracker;
    StartTracking(tracker, traced);
    const TracedRun run = RunTraced(
        {program.path}, traced, program.keys,
        [&](const TracedCall& call) {
          BeforeCall(tracker, call);
          return game.fat_appends ? AsOnFat(traced, call) : CallAction{};
        },
        600000, [&](const TracedCall& call, int64_t result) { AfterCall(tracker, call, result); });
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(ShellStatusOf(run.exit), 0) << run.output;
    ASSERT_EQ(SnapshotWithFolders(traced), clean_with_folders);
    ASSERT_FALSE(tracker.points.empty());
    // The model follows the run: its cached names and bytes are the files'.
    {
      const Model& last = tracker.points.back();
      DirSnapshot modelled;
      for (const auto& [name, file] : last.cached_names) modelled[name] = *last.files[file].cached;
      ASSERT_EQ(modelled, clean_with_folders);
    }

    std::set<std::string> seen;
    int states = 0;
    std::vector<size_t> chosen =
        ChosenPoints(tracker.points.size(), static_cast<size_t>(PointsPerRun()));
    // Every point after a call on the run's lock file too: a cut can leave
    // it torn, or whole with its run gone.
    for (size_t point = 0; point < tracker.points.size(); ++point) {
      if (tracker.point_names[point].find("CONVERT.LCK") != std::string::npos &&
          std::find(chosen.begin(), chosen.end(), point) == chosen.end()) {
        chosen.push_back(point);
      }
    }
    for (size_t point : chosen) {
      for (const CutState& state : StatesAt(tracker.points[point], tracker.point_names[point])) {
        if (!seen.insert(Fingerprint(state)).second) continue;
        ++states;
        SCOPED_TRACE(state.how);
        WriteState(state, cut);
        ExpectRecordClaimsNoMore(program, clean, Snapshot(cut));
        ExpectRerunEndsClean(program, RunOnce(program, cut, game.fat_appends), cut, clean);
        ExpectKeptFolderAsClean(cut, clean_with_folders);
        // Or the cut run is undone: the original back, with nothing of the
        // run left but its record (marked undone, or none where the cut
        // came before the record named anything to undo).
        WriteState(state, cut);
        const FinishedRun undo = RunOnce(program, cut, game.fat_appends, true);
        EXPECT_TRUE(undo.status == 0 || undo.status == 69) << undo.output;
        DirSnapshot undone = WithoutRecord(SnapshotWithFolders(cut));
        // With nothing to undo, a replacement of the record that the cut
        // left half made (CONVERT.TMP beside CONVERT.LOG) is left to the
        // next run, which finishes it.
        if (undo.status == 69) undone.erase("CONVERT.TMP");
        ExpectSameFiles(undone, original_files);
        if (undo.status == 0) {
          EXPECT_EQ(RecordIn(Snapshot(cut)).state, RecordState::kNone) << undo.output;
        }
        if (HasFailure()) return;
      }
    }
    // Nothing is left to a cut once the run has ended.
    const Model& end = tracker.points.back();
    EXPECT_TRUE(end.unflushed.empty()) << "the run ends with name changes not flushed";
    for (const auto& [name, file] : end.cached_names) {
      EXPECT_EQ(*end.files[file].on_disk, *end.files[file].cached)
          << "the run ends with bytes of " << name << " not flushed";
    }
    std::printf(
        "%s on %s: %zu of %zu points after file-changing calls, %d distinct power-cut "
        "states\n",
        program.name.c_str(), game.what.c_str(), chosen.size(), tracker.points.size(), states);
  }
}

}  // namespace
