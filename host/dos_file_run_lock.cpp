// The run lock's file, the part that is the same on every host: its text,
// how a lock file found is judged, and how a run takes it (a stale one
// taken over). A lock file of a Linux machine and one of a Windows machine
// that share a drive read the same way. The host parts
// (dos_file_run_lock_posix.cpp, _windows.cpp) make, read and delete it.
//
// The text, lines ended by CR LF:
//   Vantrel conversion lock
//   Program: convert07
//   Host: node1
//   Process: 4711
//   Since: 2026-12-13T09:46:06Z
//   Identity: linux machine=... boot=... pidns=... start=...
//   End
// The last line shows the file whole: a file cut short by a power cut or a
// kill, empty, or read back as zeros lacks it.

#include <charconv>
#include <chrono>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "dos_file.h"
#include "dos_file_host.h"

namespace {

constexpr std::string_view kFirstLine = "Vantrel conversion lock";
constexpr std::string_view kLastLine = "End";
constexpr std::string_view kLineEnd = "\r\n";

struct Field {
  std::string_view label;
  std::string DosRunLockOwner::*text;
};

constexpr Field kTextFields[] = {
    {"Program: ", &DosRunLockOwner::program},
    {"Host: ", &DosRunLockOwner::host},
    {"Since: ", &DosRunLockOwner::since},
    {"Identity: ", &DosRunLockOwner::identity},
};
constexpr std::string_view kProcessLabel = "Process: ";

// The next line of `text` from `at`, without its end; false at the end of
// the text or where a line has no CR LF.
bool NextLine(std::string_view text, size_t& at, std::string_view& line) {
  const size_t end = text.find(kLineEnd, at);
  if (end == std::string_view::npos) return false;
  line = text.substr(at, end - at);
  at = end + kLineEnd.size();
  return true;
}

bool ParsePid(std::string_view digits, int64_t& pid) {
  if (digits.empty()) return false;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  return error == std::errc() && end == digits.data() + digits.size() && pid > 0;
}

}  // namespace

std::string DosRunLockText(const DosRunLockOwner& owner) {
  std::string text(kFirstLine);
  text += kLineEnd;
  const auto add = [&text](std::string_view label, std::string_view value) {
    text += label;
    text += value;
    text += kLineEnd;
  };
  add(kTextFields[0].label, owner.program);
  add(kTextFields[1].label, owner.host);
  add(kProcessLabel, std::to_string(owner.pid));
  add(kTextFields[2].label, owner.since);
  add(kTextFields[3].label, owner.identity);
  text += kLastLine;
  text += kLineEnd;
  return text;
}

bool DosParseRunLockText(std::string_view text, DosRunLockOwner& owner) {
  owner = DosRunLockOwner{};
  size_t at = 0;
  std::string_view line;
  if (!NextLine(text, at, line) || line != kFirstLine) return false;
  bool pid_read = false;
  unsigned texts_read = 0;  // a bit for each of kTextFields
  while (NextLine(text, at, line)) {
    if (line == kLastLine) return at == text.size() && pid_read && texts_read == 0xF;
    if (line.starts_with(kProcessLabel)) {
      pid_read = ParsePid(line.substr(kProcessLabel.size()), owner.pid);
      if (!pid_read) return false;
      continue;
    }
    bool known = false;
    for (unsigned i = 0; i < std::size(kTextFields); ++i) {
      const Field& field = kTextFields[i];
      if (!line.starts_with(field.label) || (texts_read & (1u << i)) != 0) continue;
      owner.*field.text = std::string(line.substr(field.label.size()));
      texts_read |= 1u << i;
      known = true;
    }
    if (!known) return false;
  }
  return false;
}

namespace {

// How long a torn lock file is given to become whole: a run that is
// starting writes its lock within a moment of making the file.
constexpr auto kTornLockPause = std::chrono::seconds(1);

void NoteLockFailure(DosRunLock& lock, const DosResult& failure, std::string_view operation) {
  lock.failure = failure;
  lock.failure_where = std::string(operation) + " of " + std::string(kDosRunLockFileName);
}

// Sets the lock as the lock file's text shows it: held (another run's, or
// torn on a shared drive), or stale; `shared`: the directory is on a shared
// drive.
void JudgeLockFile(DosRunLock& lock, const std::string& text, bool shared) {
  DosRunLockOwner holder;
  if (!DosParseRunLockText(text, holder)) {
    lock.torn = true;
    if (shared) {
      lock.state = kDosRunLockHeld;
      lock.held_by_lock_file = true;
    } else {
      lock.stale_found = true;
    }
    return;
  }
  switch (DosHostJudgeLockHolder(holder)) {
    case DosLockHolder::kEnded:
      lock.stale_found = true;
      lock.stale = std::move(holder);
      return;
    case DosLockHolder::kElsewhere:
      lock.elsewhere = true;
      break;
    case DosLockHolder::kRunsHere:
      lock.holder_pid = holder.pid;
      break;
  }
  lock.state = kDosRunLockHeld;
  lock.held_by_lock_file = true;
  lock.holder = std::move(holder);
}

// Deletes a stale lock file where the name still holds the bytes judged:
// 0 (also when it is gone meanwhile, or has changed: it is judged again),
// or the failing call's code.
DosResult DeleteStaleLockFile(const std::string& judged) {
  std::string now;
  const DosResult code = DosHostReadLockFile(now);
  if (code != kDosOk) return code == kDosFileNotFound ? kDosOk : code;
  if (now != judged) return kDosOk;
  const DosResult deleted = DosHostDeleteLockFile();
  return deleted == kDosFileNotFound ? kDosOk : deleted;
}

// The lock file as it is, read once more after the pause where it is torn:
// 0 with its bytes; 2 when it is gone; else the code of the failing read.
DosResult ReadSettledLockFile(std::string& text) {
  const DosResult code = DosHostReadLockFile(text);
  DosRunLockOwner whole;
  if (code != kDosOk || DosParseRunLockText(text, whole)) return code;
  std::this_thread::sleep_for(kTornLockPause);
  std::string again;
  const DosResult again_code = DosHostReadLockFile(again);
  if (again_code != kDosOk) return again_code;
  // Changed meanwhile: a run filled it, or another made it anew; its
  // bytes now are judged.
  text = std::move(again);
  return kDosOk;
}

}  // namespace

void DosTakeRunLockFile(DosRunLock& lock, std::string_view program, std::string_view since) {
  const std::string text = DosRunLockText(DosHostThisRun(program, since));
  if (text.size() > kDosLargestLockText) {
    lock.failure = FileFailure(kDosAccessDenied, FileCondition::kNameTooLong);
    lock.failure_where = "make of " + std::string(kDosRunLockFileName);
    return;
  }
  // A few rounds: a stale file taken over may be made anew by another run
  // at the same moment, which then holds it.
  for (int round = 0; round < 4; ++round) {
    DosResult code = kDosOk;
    switch (DosHostMakeLockFile(text, code)) {
      case DosLockFileMade::kMade:
        lock.lock_file_made = true;
        return;
      case DosLockFileMade::kNotWritable:
        return;
      case DosLockFileMade::kFailed:
        NoteLockFailure(lock, code, "make");
        return;
      case DosLockFileMade::kExists:
        break;
    }
    std::string there;
    const DosResult read_code = ReadSettledLockFile(there);
    if (read_code == kDosFileNotFound) continue;
    if (read_code != kDosOk) {
      NoteLockFailure(lock, read_code, "open");
      return;
    }
    DosRunLock judged;
    JudgeLockFile(judged, there, DosHostDirectoryShared());
    if (!judged.stale_found) {
      lock = std::move(judged);
      return;
    }
    lock.stale_found = true;
    lock.torn = judged.torn;
    lock.stale = std::move(judged.stale);
    const DosResult deleted = DeleteStaleLockFile(there);
    if (deleted != kDosOk) {
      NoteLockFailure(lock, deleted, "delete");
      return;
    }
  }
  // Made anew by others each time: held, by whom cannot be told.
  lock.state = kDosRunLockHeld;
  lock.held_by_lock_file = true;
  lock.torn = true;
}

void DosLookAtRunLockFile(DosRunLock& lock) {
  std::string text;
  const DosResult code = DosHostReadLockFile(text);
  if (code == kDosFileNotFound) return;
  if (code != kDosOk) {
    NoteLockFailure(lock, code, "open");
    return;
  }
  JudgeLockFile(lock, text, DosHostDirectoryShared());
}
