// What the operator is told of the steps' looks: before the question (the
// files left as they are, the refusal, a directory that is no game
// directory) and the whole --check report.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "run_steps.h"

// The program that converts a release's files: "convert07", "convertb3".
std::string_view ConverterOf(Release release);

// Before the question: one line for each record file that will be left as
// it is, then an empty line. Nothing at all when there is none.
void ShowLeftAsTheyAre(std::span<const RunStep> steps, const StepLooks& looks);

// Instead of the question: which file holds what and which program converts
// it, and that nothing was changed.
void ShowRefusal(std::span<const RunStep> steps, const StepLooks& looks);

// Instead of the question: the directory holds none of the record files.
void ShowNotGameDirectory(std::span<const RunStep> steps, Release own);

// Ends the program, telling why, when the directory holds none of the record
// files (ShowNotGameDirectory, exit 66) or a file of another old release
// (ShowRefusal, exit 65), one that cannot be converted as it stands (case
// twins, a link, hard links: 65), or a file another process holds open
// (75). Nothing has been changed then.
void StopUnlessConvertible(std::span<const RunStep> steps, const StepLooks& looks, Release own);

// Reads the record of the conversion and looks at the steps with it
// (ApplyConversionRecord), then ends the program, telling why, where the
// record says a run has nothing to do or must not begin: a damaged record
// (65), the program's own finished conversion (0, or 68 while a file it
// converted still lacks its owner or mode), the other program's finished
// conversion (0); then as StopUnlessConvertible. show_heading (nullptr:
// none) is drawn before such a stop. After the question (before_question
// false), the files an earlier run left without their owner are named again
// at the run's end.
StepLooks LookAtDirectory(std::string_view program, std::span<const RunStep> steps, Release own,
                          void (*show_heading)(), bool before_question);

// Before the question: what the record of the conversion means for the
// run (a conversion stopped part-way, a file converted again).
void ShowRecordNotes(std::span<const RunStep> steps, const StepLooks& looks);

// Before the question: one line for each temporary name that holds
// something (a stopped run's leftover), which the run replaces.
void ShowLeftovers(std::span<const RunStep> steps, const StepLooks& looks);

// Takes the run lock on the game directory for the rest of the run. When
// another run holds it: show_heading (nullptr: none), then that another
// conversion is at work, and the end with exit code 75. Where the file
// system offers no lock, one line says so and the run goes on.
void TakeRunLockOrStop(void (*show_heading)());

// --check: what a run would do, with nothing changed, and the program's end.
// The heading with the directory, then each step's look: for a record file
// the name found, its size, the release, the records and remainder, and
// what a run does with it; for the side files what a run would rename or
// delete. Ends with 66 when no record file is there, 65 (before the side
// files) when one is refused, 67 when a run would stop on a file error, 68
// when it would go through but a converted file would not keep its owner
// and group (another user's file), 0 when it would go through.
[[noreturn]] void RunCheck(std::string_view program_name, std::span<const RunStep> steps,
                           Release own);

// One line of the --check report, in light grey.
void CheckLine(std::string_view text);
