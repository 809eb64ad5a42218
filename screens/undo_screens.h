// What the operator reads of an undo (--undo) and of its check (--check
// --undo): what the undo puts back, the files the game wrote since, the
// question, the progress and the end.
#pragma once

#include "run_steps.h"

// --undo (check false) or --check --undo (check true) in the game
// directory, to the program's end. `errors`: the run's pending file error,
// which the console was given at its start.
[[noreturn]] void RunUndoCommand(const Program& program, PendingFileError& errors, bool check);
