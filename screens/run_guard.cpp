/*
 * Decides, before a run changes anything, what happens to each record file, and writes what the
 * operator is told about it. PlanRecordFiles matches each use to the layout whose record size
 * equals its old size, examines the data file and picks convert, leave or refuse. Every other
 * function reads those plans by index, so plans[i] must describe uses[i]. StopUnlessConvertible
 * and RunCheck end the program through DoorExit with their exit codes, while RunRecordFileSteps
 * carries the plans out. RunCheck's per-file lines come from ShowRecordFileChecks, which carries
 * the free-space count from one converted file to the next.
 */
#include "run_guard.h"

#include <algorithm>

#include "command_line.h"
#include "console.h"
#include "dos_file.h"

namespace {

// The layout whose record size is the use's old record size: every layout
// of every kind has a size of its own.
void FindOwnLayout(const RecordFileUse& use, RecordKind& kind, Release& own) {
  // Players are tried before objects, and the first layout whose size matches wins. Where no
  // layout matches, kind and own keep what the caller set: for a fresh RecordFilePlan, kPlayers
  // and k07.
  for (RecordKind candidate : {RecordKind::kPlayers, RecordKind::kObjects}) {
    for (const RecordLayout& layout : LayoutsOf(candidate)) {
      if (layout.record_size == use.old_size) {
        kind = candidate;
        own = layout.release;
        return;
      }
    }
  }
}

// The found release equal to the program's own converts, 0.08 is left, and anything else is
// refused. For a program whose own release is k07, a file found as kBeta3 gives kRefuse.
FileAction ActionFor(Release own, Release found) {
  if (found == own) return FileAction::kConvert;
  if (found == Release::k08) return FileAction::kLeave;
  return FileAction::kRefuse;
}

std::string_view KindText(RecordKind kind) {
  return kind == RecordKind::kObjects ? "object records" : "player records";
}

// The name to tell the operator: the spelling on disk, else the banner's.
std::string NameOf(const RecordFileUse& use, const RecordFilePlan& plan) {
  return plan.finding.spelling.empty() ? DisplayName(use) : plan.finding.spelling;
}

void Warn(std::string_view text) {
  DoorWriteLn(kBlack, kLightRed, 0, text);
}

// Pads to three digits: 5 gives "005" and 101 stays "101". The min caps the padding at zero, so a
// code of four or more digits is written whole.
std::string CodeText(uint16_t code) {
  std::string digits = std::to_string(code);
  return std::string(3 - std::min<size_t>(3, digits.size()), '0') + digits;
}

// The search for the file went through and found no entry. A search that
// failed (a directory that may be entered but not listed) says nothing.
bool NotFound(const RecordFileFinding& finding) {
  // Both open codes count as not found, but only when no spelling was found on disk.
  return finding.spelling.empty() &&
         (finding.open_code == kDosFileNotFound || finding.open_code == kDosPathNotFound);
}

// Whether the converted file of new_bytes fits on the disk and under the
// file-size limit; else the lines that say it does not. Counts the room
// the replacement leaves.
bool CheckRoom(int64_t new_bytes, int64_t old_bytes, int64_t& free_bytes, int64_t largest_file) {
  // The file-size limit is tested before free space, and a negative limit or free count counts as
  // unknown, so that test is skipped. Only a file that fits lowers free_bytes for the next one:
  // old 1,000 bytes, new 1,200 and free 5,000 passes and leaves 4,800.
  if (largest_file >= 0 && new_bytes > largest_file) {
    CheckLine("  The converted file needs " + DoorNumberText(new_bytes) +
              " bytes; files may have " + DoorNumberText(largest_file) + " (ulimit -f):");
  } else if (free_bytes >= 0 && new_bytes > free_bytes) {
    CheckLine("  The converted file needs " + DoorNumberText(new_bytes) + " bytes; the disk has " +
              DoorNumberText(free_bytes) + " free:");
  } else {
    if (free_bytes >= 0) free_bytes += old_bytes - new_bytes;
    return true;
  }
  // Both failing branches fall through to this line and return false.
  CheckLine("  a run would stop with Runtime error 101.");
  return false;
}

// No spelling, yet not a plain not-found: the search itself did not go through.
bool SearchFailed(const RecordFilePlan& plan) {
  return plan.finding.spelling.empty() && !NotFound(plan.finding);
}

}  // namespace

// Makes one plan per use, pushed in the uses' order, which keeps the index pairing that the Show
// functions rely on.
RecordFilePlans PlanRecordFiles(std::span<const RecordFileUse> uses) {
  RecordFilePlans plans;
  for (const RecordFileUse& use : uses) {
    RecordFilePlan plan;
    FindOwnLayout(use, plan.kind, plan.own);
    plan.finding = ExamineRecordFile(use.data_name, plan.kind, plan.own);
    plan.action = ActionFor(plan.own, plan.finding.release);
    plans.push_back(plan);
  }
  return plans;
}

// all_of is true on an empty list, so a program with no uses counts as having found no record
// file.
bool NoRecordFileFound(const RecordFilePlans& plans) {
  return std::all_of(plans.begin(), plans.end(),
                     [](const RecordFilePlan& plan) { return NotFound(plan.finding); });
}

bool AnyRecordFileRefused(const RecordFilePlans& plans) {
  return std::any_of(plans.begin(), plans.end(),
                     [](const RecordFilePlan& plan) { return plan.action == FileAction::kRefuse; });
}

std::string DisplayName(const RecordFileUse& use) {
  std::string name(use.data_name);
  // Only ASCII a to z is raised, by arithmetic, so the result does not depend on the locale.
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// A 0.08 file needs no converter, so k08 breaks out to the empty name.
std::string_view ConverterOf(Release release) {
  switch (release) {
    case Release::k07:
      return "convert07";
    case Release::kBeta3:
      return "convertb3";
    case Release::k08:
      break;
  }
  return "";
}

// Walks uses and plans side by side, so plans must have at least as many entries as uses. The
// blank line is written once, and only after at least one file line.
void ShowLeftAsTheyAre(std::span<const RecordFileUse> uses, const RecordFilePlans& plans) {
  bool any = false;
  for (size_t i = 0; i < uses.size(); ++i) {
    if (plans[i].action != FileAction::kLeave) continue;
    DoorWriteLn(kBlack, kWhite, 0,
                NameOf(uses[i], plans[i]) + " is in the 0.08 format already: it is left as it is.");
    any = true;
  }
  if (any) DoorNewLine();
}

void ShowRefusal(std::span<const RecordFileUse> uses, const RecordFilePlans& plans) {
  std::vector<Release> releases;  // the other releases found, in order
  for (size_t i = 0; i < uses.size(); ++i) {
    const RecordFilePlan& plan = plans[i];
    if (plan.action != FileAction::kRefuse) continue;
    const Release found = plan.finding.release;
    Warn(NameOf(uses[i], plan) + " holds " + std::string(KindText(plan.kind)) + " of the " +
         std::string(ReleaseName(found)) + " release.");
    // Each other release is kept once, in the order first seen, so its converter is named on one
    // line however many files hold it.
    if (std::find(releases.begin(), releases.end(), found) == releases.end()) {
      releases.push_back(found);
    }
  }
  for (Release found : releases) {
    Warn(std::string(ConverterOf(found)) + " converts " + std::string(ReleaseName(found)) +
         " files; this program converts " + std::string(ReleaseName(plans.front().own)) +
         " files.");
  }
  DoorWriteLn(kBlack, kGreen, 0, "Nothing was changed.");
  DoorNewLine();
}

void ShowNotGameDirectory(std::span<const RecordFileUse> uses, Release own) {
  std::string names;
  for (size_t i = 0; i < uses.size(); ++i) {
    // The separators give "A, B or C" for three names and "A or B" for two; the first name has
    // none.
    if (i > 0) names += i + 1 == uses.size() ? " or " : ", ";
    names += DisplayName(uses[i]);
  }
  Warn("No " + names + " here:");
  Warn(DosCurrentDirectory() + " is not a " + std::string(ReleaseName(own)) + " game directory.");
  DoorWriteLn(kBlack, kGreen, 0, "Run the program in the game directory, or name it.");
  DoorWriteLn(kBlack, kGreen, 0, "Nothing was changed.");
  DoorNewLine();
}

void StopUnlessConvertible(std::span<const RecordFileUse> uses, const RecordFilePlans& plans,
                           Release own) {
  // The not-game-directory stop is tested first and ends with kExitNotGameDirectory before any
  // refusal is looked at.
  if (NoRecordFileFound(plans)) {
    ShowNotGameDirectory(uses, own);
    DoorExit(kExitNotGameDirectory);
  }
  if (AnyRecordFileRefused(plans)) {
    ShowRefusal(uses, plans);
    DoorExit(kExitWrongRelease);
  }
}

void RunRecordFileSteps(std::span<const RecordFileUse> uses, const RecordFilePlans& plans) {
  for (size_t i = 0; i < uses.size(); ++i) {
    const RecordFileUse& use = uses[i];
    // Only kConvert plans convert; every other plan reaching this loop gets the left-as-it-is
    // progress line.
    if (plans[i].action == FileAction::kConvert) {
      ConvertRecordFile(use);
      continue;
    }
    // line_before puts a blank line ahead of the progress text.
    if (use.line_before) PlainWriteLn(" ");
    PlainWrite(use.progress_text);
    PlainWriteLn(" in the 0.08 format already, left as it is.");
  }
}

void CheckLine(std::string_view text) {
  DoorWriteLn(kBlack, kLightGrey, 0, text);
}

bool CheckDirectoryWritable() {
  // The game directory is the current one, hence ".".
  if (DosCheckDirectoryWritable(".") == kDosOk) return true;
  CheckLine("  The game directory is not writable: a run would stop with Runtime error 005.");
  return false;
}

namespace {

void ShowCheckHeading(std::string_view program_name) {
  CheckLine(std::string(program_name) + " --check in " + DosCurrentDirectory() +
            " (nothing is changed):");
  DoorNewLine();
}

// False when a run would stop; owner_lost tells when a converted file would
// not keep its owner and group.
bool ShowRecordFileChecks(std::span<const RecordFileUse> uses, const RecordFilePlans& plans,
                          bool& owner_lost) {
  // Every file is reported even after one fails; runs_through only records that some file would
  // stop the run.
  bool runs_through = true;
  // Each converted file is written in full beside the old one, whose room
  // is free again once the new one has taken its place.
  int64_t free_bytes = -1;
  int64_t largest_file = -1;
  // A value left negative counts as unknown in CheckRoom, which then skips that test.
  DosRoomForNewFiles(".", free_bytes, largest_file);
  for (size_t i = 0; i < uses.size(); ++i) {
    const RecordFileUse& use = uses[i];
    const RecordFilePlan& plan = plans[i];
    const RecordFileFinding& found = plan.finding;
    const std::string name = DisplayName(use);
    // Tested before open_code, because a file that is not found also carries a failing open code.
    if (NotFound(found)) {
      CheckLine(name + ": not found.");
      CheckLine("  A run would create an empty " + std::string(use.final_name) +
                " and stop with Runtime error 002.");
      runs_through = false;
      continue;
    }
    if (found.open_code != kDosOk) {
      // An empty spelling means the search failed; a spelling means the file was found but could
      // not be opened.
      CheckLine(found.spelling.empty() ? name + ": the game directory cannot be searched for it."
                                       : name + ": " + found.spelling + " cannot be read.");
      CheckLine("  A run would stop with Runtime error " + CodeText(found.open_code) + ".");
      runs_through = false;
      continue;
    }
    const uint16_t record_size = LayoutOf(plan.kind, found.release).record_size;
    std::string line = found.spelling + ": " + DoorNumberText(found.size) + " bytes, release " +
                       std::string(ReleaseName(found.release)) + ", " +
                       DoorNumberText(found.records) + " " + std::string(KindText(plan.kind)) +
                       " of " + std::to_string(record_size) + " bytes";
    if (found.remainder != 0) {
      line += " and " + DoorNumberText(found.remainder) + " bytes over";
    }
    CheckLine(line + ".");
    switch (plan.action) {
      case FileAction::kLeave:
        CheckLine("  A run would leave it as it is.");
        break;
      case FileAction::kRefuse:
        CheckLine("  A run would change nothing: " + std::string(ConverterOf(found.release)) +
                  " converts it.");
        break;
      case FileAction::kConvert: {
        // Only the first failing condition is reported, in this order: data file read-only,
        // temporary name in the way, directory not writable, no write access, then room.
        const uint16_t data_code = DosCheckDelete(use.data_name);
        const uint16_t temp_code = DosCheckDelete(use.temp_name);
        if (data_code == kDosAccessDenied) {
          CheckLine("  It is read-only: a run would stop with Runtime error 005.");
          runs_through = false;
        } else if (temp_code == kDosAccessDenied) {
          CheckLine("  " + std::string(use.temp_name) +
                    " is in the way: a run would stop with Runtime error 005.");
          runs_through = false;
        } else if (!CheckDirectoryWritable()) {
          runs_through = false;
        } else if (DosCheckWriteAccess(use.data_name) == kDosAccessDenied) {
          CheckLine("  It is not writable for you: a run would stop with Runtime error 005.");
          runs_through = false;
        } else if (!CheckRoom(found.records * use.new_size, found.size, free_bytes, largest_file)) {
          runs_through = false;
        } else {
          std::string action = "  A run would convert it to 0.08";
          if (found.remainder != 0) action += ", dropping the bytes over";
          // owner_lost is only ever set here and never cleared; RunCheck starts it false.
          if (!DosOwnerWouldBeKept(use.data_name)) {
            action += "; it would then be yours (exit code 68)";
            owner_lost = true;
          }
          CheckLine(action + ".");
        }
        break;
      }
    }
  }
  return runs_through;
}

}  // namespace

void RunCheck(std::string_view program_name, std::span<const RecordFileUse> uses, Release own,
              bool (*check_side_files)()) {
  // The plans are made before the heading so that the not-game-directory screen can follow the
  // heading at once.
  const RecordFilePlans plans = PlanRecordFiles(uses);
  ShowCheckHeading(program_name);
  if (NoRecordFileFound(plans)) {
    ShowNotGameDirectory(uses, own);
    DoorExit(kExitNotGameDirectory);
  }
  bool owner_lost = false;
  bool runs_through = ShowRecordFileChecks(uses, plans, owner_lost);
  // A refusal ends with kExitWrongRelease after the file lines and before the side files are
  // checked.
  if (AnyRecordFileRefused(plans)) {
    DoorNewLine();
    CheckLine("A run would change nothing.");
    DoorExit(kExitWrongRelease);
  }
  // A directory that cannot be searched for the record files cannot be
  // searched for the side files either; a run stops before them.
  if (std::none_of(plans.begin(), plans.end(), SearchFailed)) {
    // check_side_files is called on the left of && so that its lines are written even when a
    // record file has already failed.
    runs_through = check_side_files() && runs_through;
  } else {
    runs_through = false;
  }
  DoorNewLine();
  // The endings are tested by priority: a stop first, then an owner lost, then success with 0.
  if (!runs_through) {
    CheckLine("A run would not go through.");
    DoorExit(kExitCheckFailed);
  }
  if (owner_lost) {
    CheckLine("A run would go through, but end with exit code 68: owners not kept.");
    DoorExit(kExitOwnerOrModeNotKept);
  }
  CheckLine("A run would go through.");
  DoorExit(0);
}
