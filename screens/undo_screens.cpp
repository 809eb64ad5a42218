// The undo's lines are console text (console.h), which stops the program
// with the report where a file error is pending: the undo's progress line
// never shows after a failure. One is plain output, dropped then: the blank
// line before "Undo Successful!", so that a failed undo ends with its report
// alone, as a run does ("Aborted." is the run's, run_screens.cpp).

#include "undo_screens.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console.h"
#include "dos_file.h"
#include "host_texts.h"
#include "run_screens.h"
#include "undo.h"

namespace {

// Declared ahead of StopLines, which is defined first and calls it once for each stop of a
// kCannotUndo outcome.
std::vector<std::string> TroubleLines(const Undo& undo, const UndoStop& stop);

// Why the undo stops before its question, in lines.
std::vector<std::string> StopLines(const Undo& undo, UndoOutcome outcome) {
  // The program's name as a std::string, so the messages below can join it with +; in the
  // kOtherProgram case it is also compared with each conversion's program.
  const std::string program(undo.program->name);
  // Outcomes whose lines come from the undo's own lists return here; kNothingToUndo breaks out to
  // the second switch, which picks the lines by undo.nothing; the last group of outcomes yields no
  // lines, since ShowUndoCheck writes its own for them.
  switch (outcome) {
    case UndoOutcome::kAnotherRunAtWork: {
      // The advice is appended after the what lines into one list, because ShowUndoStop passes no
      // advice of its own: all the lines show in the stop's one colour.
      RunAtWork lines = RunAtWorkLines(undo.lock);
      lines.what.insert(lines.what.end(), lines.advice.begin(), lines.advice.end());
      return lines.what;
    }
    case UndoOutcome::kRecordDamaged:
      return {RecordName() + " is not a record of a conversion as these programs write it."};
    case UndoOutcome::kHeldOpen: {
      std::vector<std::string> lines;
      // holders[i] belongs to held_files[i]; the loop is bounded by holders, so held_files needs
      // an entry at each of those indices. With one holder the list reads, for example, "USERS.DAT
      // is open in process 1234 (vantrel)." and then the advice line.
      for (size_t i = 0; i < undo.holders.size(); ++i) {
        lines.push_back(undo.held_files[i] + " is open in " + HolderText(undo.holders[i]) + ".");
      }
      lines.push_back("Stop the game (or the program that holds it), then run again.");
      return lines;
    }
    case UndoOutcome::kNothingToUndo:
      break;
    case UndoOutcome::kCannotUndo: {
      std::vector<std::string> lines;
      // Each stop adds all its TroubleLines in the order of undo.stops; the lines are moved out of
      // the temporary vector returned for that stop.
      for (const UndoStop& stop : undo.stops) {
        for (std::string& line : TroubleLines(undo, stop)) lines.push_back(std::move(line));
      }
      return lines;
    }
    case UndoOutcome::kCannotLook:
    case UndoOutcome::kWouldStop:
    case UndoOutcome::kGoesThrough:
      return {};
  }
  // Reached only from kNothingToUndo, since every other case above returns.
  switch (undo.nothing) {
    case NothingToUndo::kNoRecord:
      return {"There is nothing to undo: no record of a conversion (" + RecordName() +
              ") is here."};
    case NothingToUndo::kUndoneAlready:
      return {"There is nothing to undo: this conversion was undone already (" + RecordName() +
              ")."};
    case NothingToUndo::kOtherProgram: {
      // Where this program converted the directory before the other did,
      // its conversion comes next once the other's is undone.
      const std::string& other = undo.record.Current().program;
      // True where the record still holds a conversion by this program that is not undone. With a
      // not-undone convert07 conversion followed by a convertb3 one as the current, convert07 is
      // told "yet ... last" and "Run convertb3 --undo first."; with none of its own left, it is
      // told to run the other's undo instead.
      const bool ours_before =
          std::any_of(undo.record.conversions.begin(), undo.record.conversions.end(),
                      [&](const Conversion& conversion) {
                        return !conversion.undone && conversion.program == program;
                      });
      if (!ours_before) {
        return {
            "There is nothing for " + program + " to undo: " + other + " converted this directory.",
            "Run " + other + " --undo instead."};
      }
      return {"There is nothing for " + program + " to undo yet: " + other +
                  " converted this directory last.",
              "Run " + other + " --undo first."};
    }
    case NothingToUndo::kNothingYet:
      return {"There is nothing to undo: the conversion here stopped before it changed",
              "anything (before it made its folder for the old files)."};
    case NothingToUndo::kNothingKept:
      return {"There is nothing to undo: the conversion here kept no old files",
              "(it was made by an earlier version of " + program + ")."};
    case NothingToUndo::kFolderGone:
      return {"There is nothing to undo: the folder " + HostPath(undo.folder) +
              " with the old files is gone."};
    // kNone gives no reason, so the stop shows no lines (the return below).
    case NothingToUndo::kNone:
      break;
  }
  return {};
}

// A file the undo cannot prove or put back: what is wrong, and what to do.
std::vector<std::string> TroubleLines(const Undo& undo, const UndoStop& stop) {
  // The three paths are formatted once, up front; other is used only by kNameTaken, and folder
  // only by kKeptMissing and kKeptNotAFile.
  const std::string file = HostPath(stop.file);
  const std::string other = HostPath(stop.other);
  const std::string folder = HostPath(undo.folder);
  switch (stop.trouble) {
    case UndoTrouble::kFolderNotAFolder:
      return {file + " is not a folder (a link or a file): it is not the folder " + RecordName() +
                  " names,",
              "and the undo takes nothing out of it. Put the folder the conversion made back",
              "under that name, then run again."};
    case UndoTrouble::kFolderNotOurs:
      return {file + " belongs to another user, or is on another file system: it is not",
              "the folder " + RecordName() + " names, and the undo takes nothing out of it.",
              "Put the folder the conversion made back under that name, then run again."};
    case UndoTrouble::kKeptMissing:
      return {file + ", which the conversion kept, is missing: the undo cannot put it back.",
              "Put that file back in " + folder + " (from a backup), then run again."};
    case UndoTrouble::kKeptChanged:
      return {file + " is not the file the conversion kept: its bytes have changed.",
              "Put the kept file back as it was (from a backup), then run again."};
    case UndoTrouble::kKeptNotAFile:
      return {file + " is not a file (a folder, a link or another kind): the undo puts",
              "back only the file the conversion kept. Move it out of " + folder + ", put the kept",
              "file there, then run again."};
    // Both names exist in the directory; putting back would rename other onto file's name, so the
    // undo stops instead of overwriting it.
    case UndoTrouble::kNameTaken:
      return {
          file + " is here, and so is " + other + ": the undo would give " + other + " that name.",
          "Move " + file + " out of the game directory, then run again."};
    case UndoTrouble::kCannotReplace:
      return {file + " may not be replaced (read-only or immutable): the undo cannot put",
              "the old file in its place. Make it writable, then run again."};
  }
  // The switch has no default, so each UndoTrouble value is named above; this return covers any
  // other value.
  return {};
}

// Every move in a look's cut_short or aside list is named as a file changed since the conversion;
// the closing line about newer_folder is added only when at least one such file was named.
std::vector<std::string> PlayedSinceLines(const Undo& undo) {
  std::vector<std::string> lines;
  for (const UndoStepLook& look : undo.looks) {
    // Pointers to the two vectors let one inner loop serve both lists, cut_short first, then
    // aside.
    for (const std::vector<UndoMove>* moves : {&look.cut_short, &look.aside}) {
      for (const UndoMove& move : *moves) {
        lines.push_back(HostPath(move.from.shown) +
                        " has changed since the conversion (the game has run since).");
      }
    }
  }
  if (!lines.empty()) {
    lines.push_back("The newer files go into " + HostPath(undo.newer_folder) +
                    ": nothing is deleted, and " + HostPath(undo.folder) + " stays.");
  }
  return lines;
}

// Whether the record holds a conversion before the one undone that is not
// undone: the next run then is not a first run.
bool EarlierConversionStays(const Undo& undo) {
  // Walks the conversions in record order: true at the first one not undone that comes before the
  // undone one, false on reaching it. For [A undone, B, this], the result is true at B; for [A
  // undone, this], it is false.
  for (const Conversion& conversion : undo.record.conversions) {
    // Matched by address, so undo.conversion must point into undo.record.conversions itself.
    if (&conversion == undo.conversion) return false;
    if (!conversion.undone) return true;
  }
  return false;
}

// What the undo does, step by step.
std::vector<std::string> PlanLines(const Undo& undo) {
  const std::string folder = HostPath(undo.folder);
  std::vector<std::string> lines;
  for (const UndoStepLook& look : undo.looks) {
    const StepKind kind = look.step->Kind();
    // A numbered step gets one line that lists all the names it puts back, each with a leading
    // space, e.g. "  put back from <folder>: PLAYER1.MIL PLAYER2.MIL".
    if (kind == StepKind::kMoveNumbered && !look.moves.empty()) {
      std::string names;
      for (const UndoMove& move : look.moves) names.append(" ").append(HostPath(move.to.shown));
      lines.push_back("  put back from " + folder + ":" + names);
    }
    // Rename and record-file moves get a line each; a numbered step's moves were already named on
    // the single line above.
    for (const UndoMove& move : look.moves) {
      if (kind == StepKind::kRename) {
        lines.push_back("  " + HostPath(move.from.shown) + " => " + HostPath(move.to.shown));
      } else if (kind == StepKind::kRecordFile) {
        lines.push_back("  " + HostPath(move.to.shown) + ": put back from " +
                        HostPath(move.from.shown));
      }
    }
    for (const UndoStepLook::Drop& drop : look.drops) {
      const std::string name = HostPath(drop.name.shown);
      // An empty copy_of means the conversion made the file; otherwise another file already holds
      // the same bytes, and this copy goes.
      lines.push_back(drop.copy_of.empty() ? "  " + name + ": made by the conversion, deleted"
                                           : "  " + name + ": " + HostPath(drop.copy_of) +
                                                 " holds the same bytes, so this copy goes");
    }
    for (const UndoMove& move : look.cut_short) {
      lines.push_back("  " + HostPath(move.from.shown) + ": " + HostPath(move.to.shown) +
                      " holds it already (a stopped undo), so this name goes");
    }
    for (const std::string& name : look.left) {
      lines.push_back("  " + HostPath(name) + ": a second copy of a file put back, left in " +
                      folder);
    }
  }
  // Whether any step leaves a second copy in the folder; this picks the folder line below.
  const bool copies_left = std::any_of(undo.looks.begin(), undo.looks.end(),
                                       [](const UndoStepLook& look) { return !look.left.empty(); });
  // Newer files are tested first, so a folder holding both newer files and second copies is
  // described by its newer files; where the folder is not there, no folder line is written.
  if (undo.folder_there && AnyPlayedSince(undo)) {
    lines.push_back("  " + folder + " stays, with the newer files");
  } else if (undo.folder_there && copies_left) {
    lines.push_back("  " + folder + " stays, with the second copies");
  } else if (undo.folder_there) {
    lines.push_back("  " + folder + " is removed once it is empty");
  }
  // The plan always ends with what the record will say: an earlier conversion that is not undone
  // stays, or else the next run starts as a first run.
  lines.push_back(EarlierConversionStays(undo)
                      ? "  " + RecordName() +
                            " marks this conversion undone: the earlier conversion stays"
                      : "  " + RecordName() + " is marked undone: the next run is a first run");
  return lines;
}

// A step's progress line, with the files named as the directory spells
// them ("rename back news.dat news.txt"); the record's key where the step
// moves no file back.
std::string UndoProgressText(const UndoStepLook& look) {
  // A step that moves nothing back, and any numbered step (the break below), shows the record's
  // key instead of file names.
  if (look.moves.empty()) return look.key;
  const UndoMove& move = look.moves.front();
  switch (look.step->Kind()) {
    case StepKind::kRename:
      // Only the first move is named, in the directory's spelling: from news.dat to news.txt gives
      // "rename back news.dat news.txt".
      return "rename back " + move.from.name + " " + move.to.name;
    case StepKind::kRecordFile:
      return "put back " + move.to.name;
    case StepKind::kMoveNumbered:
      break;
  }
  return look.key;
}

}  // namespace

void ShowUndoProgress(const UndoStepLook& look) {
  // Console text: where a file error is pending, the program stops with its report before this
  // line shows.
  DoorWriteLnOrStop(kGreen, "Undo: " + UndoProgressText(look) + "...");
}

void ShowUndoCheck(const Undo& undo, const UndoVerdict& verdict) {
  // The look itself failed, so there is no plan; the code is written by CodeText (e.g. "005")
  // along with the path where the failure happened.
  if (verdict.outcome == UndoOutcome::kCannotLook) {
    CheckLine("An undo would stop with Runtime error " + CodeText(verdict.failure.code()) + " at " +
              HostPath(verdict.failure_where) + ".");
    DoorNewLineOrStop();
    CheckLine("An undo would change nothing.");
    return;
  }
  // Any other stopping outcome shows its StopLines and the exit code the undo would end with.
  if (!verdict.goes_ahead) {
    for (const std::string& line : StopLines(undo, verdict.outcome)) CheckLine(line);
    DoorNewLineOrStop();
    CheckLine("An undo would change nothing (exit code " + std::to_string(verdict.exit_code) +
              ").");
    return;
  }
  // Going ahead: the files changed since come first, then the plan. kWouldStop still shows the
  // plan, followed by the write failure the undo would meet.
  for (const std::string& line : PlayedSinceLines(undo)) CheckLine(line);
  CheckLine("An undo would put the directory back as it was before the conversion:");
  for (const std::string& line : PlanLines(undo)) CheckLine(line);
  DoorNewLineOrStop();
  if (verdict.outcome == UndoOutcome::kWouldStop) {
    CheckLine("The game directory, " + HostPath(undo.folder) + " or " + RecordName() +
              " cannot be written:");
    CheckLine("an undo would stop with Runtime error " + CodeText(verdict.failure.code()) + ".");
    return;
  }
  CheckLine("An undo would go through.");
}

void ShowUndoHeading(const Program& program) {
  // Leaves green current for output that names no colour of its own.
  DoorSetColor(kGreen);
  DoorNewLineOrStop();
  DoorWriteLnOrStop(
      kCyan, "Vantrel Converter: undo of the conversion (" + std::string(program.name) + ")");
  DoorNewLineOrStop();
}

void ShowUndoActingAs(const DosAccount& account) {
  if (account.taken) DoorWriteLnOrStop(kWhite, ActingAsLine(account));
}

void ShowUndoStop(const Undo& undo, const UndoVerdict& verdict) {
  // Nothing to undo is not a fault, so it shows in white; every other stop shows in light red, and
  // all its lines go in what.
  const uint8_t color = verdict.outcome == UndoOutcome::kNothingToUndo ? kWhite : kLightRed;
  ShowStopScreen({color, StopLines(undo, verdict.outcome), {}});
}

void ShowUndoBeforeQuestion(const Undo& undo, const DosDrive& drive) {
  // The lines follow the header's order: the shared drive, then the changed files as light-red
  // warnings, then the plan in white, then a blank line.
  ShowSharedDriveNote(drive);
  for (const std::string& line : PlayedSinceLines(undo)) Warn(line);
  DoorWriteLnOrStop(kWhite, "The undo puts the directory back as it was before the conversion:");
  for (const std::string& line : PlanLines(undo)) DoorWriteLnOrStop(kWhite, line);
  DoorNewLineOrStop();
}

void ShowUndoEnd(const Undo& undo, bool folder_left) {
  PlainWriteLnIfNoError(" ");
  DoorWriteLnOrStop(kYellow, "Undo Successful!");
  if (folder_left) {
    DoorWriteLnOrStop(kWhite,
                      HostPath(undo.folder) + " is left: it holds files the undo did not put back");
    if (AnyPlayedSince(undo)) {
      DoorWriteLnOrStop(kWhite,
                        "(the game's newer files are in " + HostPath(undo.newer_folder) + ").");
    }
    // At most ten names are listed; with 13 left, ten are shown, then "  and 3 more".
    constexpr size_t kNamesShown = 10;
    for (size_t i = 0; i < undo.left_in_folder.size() && i < kNamesShown; ++i) {
      DoorWriteLnOrStop(kWhite, "  " + HostPath(undo.left_in_folder[i]));
    }
    if (undo.left_in_folder.size() > kNamesShown) {
      DoorWriteLnOrStop(
          kWhite, "  and " + std::to_string(undo.left_in_folder.size() - kNamesShown) + " more");
    }
  }
  DoorNewLineOrStop();
}
