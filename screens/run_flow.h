// The programs' flows, from the run lock to the exit code: a run, an undo
// and their --check. Each looks (the engine), takes the verdict (a pure
// function of the look) and has the screens (run_screens.h,
// undo_screens.h) print it; a run and an undo share one flow,
// CarryOutFlow: lock, look, question, look again, carry out. No flow ends
// the program: each returns its exit code to main. A file error stored on
// the way (the lock, the owner's account) still ends the program with its
// report at the next console text (console.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "command_line.h"
#include "run_steps.h"

// A run of the program as the command line asks for it: the directory's
// drive looked at.
Run StartRun(const Program& program, const CommandLine& command);

// What a run and an undo do differently in the one flow they share.
struct FlowParts {
  std::string lock_holder;  // the run lock's holder: "convert07", "convert07 --undo"
  PendingFileError* errors = nullptr;
  DosRunLock* lock = nullptr;
  DosAccount* account = nullptr;
  // After the directory owner's account is taken (the undo names it there).
  std::function<void()> after_account;
  // Looks at the directory; `held`: the files other processes held as root
  // saw them (nullptr at the look again).
  std::function<void(const DosHeldFiles* held)> look;
  // Where the verdict stops the run or undo: shows why and returns the exit
  // code; nothing where it goes ahead. `first_look`: before the question.
  std::function<std::optional<int>(bool first_look)> stop;
  // Shows what comes before the question and asks it: true to go ahead.
  std::function<bool()> ask;
  // Carries out what the look planned and shows its end; returns the exit
  // code.
  std::function<int()> carry_out;
};

// Takes the run lock on the game directory for the rest of the run (a
// second run, even one waiting at its question, is kept out); where the
// file system offers none, one line says so. A lock that could not be taken
// (the kernel's lock or the directory's open failed), or a lock file that
// could not be made or read, ends the program with the run-time error
// report of that failure, having changed nothing. Then takes the directory
// owner's account where root runs in another user's directory (a failure
// ends the program with its report) and looks; unless the verdict stops it
// before its question (nothing changed then), asks; after a yes, looks
// again (another run may have taken the lock or changed the directory
// meanwhile) with the same stops, then carries out. Returns the exit code:
// the verdict's where it stops, 0 where the operator said no, else
// carry_out's.
int CarryOutFlow(const FlowParts& parts);

// A conversion in the one flow: show_heading (nullptr: none) is drawn
// before a stop at the first look; `ask` shows what comes before the
// question (ShowBeforeQuestion) and asks it; show_closing comes after the
// steps. Where the verdict stops it: another conversion at work (75), a
// damaged record (65), a converted directory (0, or 68 while a file it
// converted still lacks its owner or mode), no record file here (66), a
// file that cannot be converted as it stands (65) or one another process
// holds open (75); the files an earlier run left without their owner are
// named again at the run's end. Returns the exit code.
int RunConversion(Run& run, void (*show_heading)(), const std::function<bool()>& ask,
                  void (*show_closing)());

// --check: what a run would do, with nothing changed; returns the verdict's
// exit code.
int RunCheck(Run& run);

// --undo (check false) or --check --undo (check true) in the game
// directory, for the program of `run` (its pending file error, which the
// console was given at its start; its drive and account); returns the exit
// code.
int RunUndoCommand(Run& run, bool check);
