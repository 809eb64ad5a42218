// What the operator reads of an undo (--undo) and of its check (--check
// --undo): what the undo puts back, the files the game wrote since, the
// stops, the progress and the end. The flows (run_flow.h) decide when.
#pragma once

#include "run_steps.h"
#include "undo.h"

// --check --undo's report after its heading and look: the plan, or why the
// undo would stop, and the verdict's last line.
void ShowUndoCheck(const Undo& undo, const UndoVerdict& verdict);

// The undo's heading, before its lock.
void ShowUndoHeading(const Program& program);

// The account the undo acts as, where it is not the operator's.
void ShowUndoActingAs(const DosAccount& account);

// Instead of the question: why the undo stops, and that nothing was
// changed.
void ShowUndoStop(const Undo& undo, const UndoVerdict& verdict);

// Before the question: the shared drive, the files the game wrote since,
// and the plan.
void ShowUndoBeforeQuestion(const Undo& undo, const DosDrive& drive);

// Before each step of the undo is carried out: its progress line.
void ShowUndoProgress(const UndoStepLook& look);

// The undo's last lines; folder_left: the kept folder stays, with the files
// the undo did not put back.
void ShowUndoEnd(const Undo& undo, bool folder_left);
