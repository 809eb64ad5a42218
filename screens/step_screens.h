// What a run shows while its steps are carried out: each record file's
// progress line, each rename's announcement and outcome, the deletions with
// their count, the steps done before; and, at the end, the converted files
// that could not keep their owner, with the repair for each.
#pragma once

#include "run_steps.h"

// The screens of the step driver (RunSteps).
extern const StepScreens kRunStepScreens;

// Carries out the run's steps (RunSteps) with their screens. A run-time
// error stop on the way names the files converted so far that could not
// keep their owner first.
void CarryOutRun(Run& run);

// For the end of a run, after its closing lines: names each converted file
// that could not keep the old file's owner, group and mode, with the command
// that gives them back. Returns the exit code of the run: 0, or
// kExitOwnerOrModeNotKept when there was such a file.
int ReportOwnersNotKept(const Run& run);

// A file that could not keep its owner, mode or attributes, and its repair,
// in red and white.
void ShowOwnerRepair(std::string_view file, std::string_view repair);
