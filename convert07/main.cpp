// convert07: upgrades a 0.07 game directory to the 0.08 format.

#include <string_view>

#include "command_line.h"
#include "console.h"
#include "convert07_steps.h"
#include "program.h"
#include "prompts.h"
#include "run_flow.h"
#include "run_screens.h"
#include "step_screens.h"
#include "undo_screens.h"

namespace {

constexpr std::string_view kTitleRule = "---------------------------------------";

constexpr ScreenLine kBannerFileList[] = {
    {kGreen, "This program will Convert your 0.07 Vantrel files :"},
    {kWhite, " USERS.DAT"},
    {kWhite, " NPCS.DAT"},
    {kWhite, " OBJECTS.DAT"},
    {kGreen, "to the new 0.08 format."},
    {kGreen, "You should make a backup of your old .DAT files before"},
    {kGreen, "performing this conversion."},
};

constexpr std::string_view kEditorAdvice[] = {
    "Don't forget to enter the EDITOR.EXE program",
    "and configure the new options #87 - 94.",
};

constexpr std::string_view kModeAdvice[] = {
    "This version of Vantrel allows you to choose between the",
    "CLASSIC and NEW mode.",
    "If you decide to run Vantrel in CLASSIC mode, then you",
    "must not forget to reset the WEAPON and ARMOR files",
    "from the Editor program.",
    "Vantrel Classic will limit the equipment the players can",
    "have to only 1 weapon and 1 armor, as in the earlier",
    "versions of the game.",
};

constexpr Program kConvert07 = {
    "convert07",
    "Converts a Vantrel 0.07 game directory to the 0.08 format: the record files\n"
    "USERS.DAT, NPCS.DAT and OBJECTS.DAT, then the side files (NEWS.TXT, YNEWS.TXT\n"
    "and FAME.TXT get .DAT names, PLAYER1.MIL to PLAYER200.MIL are moved into\n"
    "OLD07, comments.txt becomes comments.dat). Each record file's release is\n"
    "recognised first: a file in the 0.08 format already is left as it is, so a\n"
    "stopped run can simply be run again; 0.08 beta 3 files are left to\n"
    "convertb3. Make a backup of the game directory first.\n"
    "A run keeps a record of the conversion, CONVERT.LOG, in the game directory:\n"
    "a directory it shows converted is left as it is, a stopped run is finished\n"
    "step by step. What a run replaces or removes (the old record files, the\n"
    "mail) is kept in the folder OLD07 (OLD07_2 and so on where that name is\n"
    "taken), without a copy where the file system has hard links; --undo puts\n"
    "it back. Once the new release runs well, deleting the folder frees the\n"
    "room.\n",
    Release::k07,
    kConvert07Steps,
    "OLD07",
};

void ShowBanner() {
  DoorSetColor(kGreen);
  DoorClearScreen();
  DoorNewLineOrStop();
  DoorWriteLnOrStop(kCyan, kTitleRule);
  DoorWriteLnOrStop(kCyan, "Vantrel Converter, version 0.07 to 0.08");
  DoorWriteLnOrStop(kCyan, kTitleRule);
  DoorNewLineOrStop();
  ShowScreenLines(kBannerFileList);
  DoorNewLineOrStop();
  DoorNewLineOrStop();
}

// The closing lines: "Conversion Successful!" is console text, so that a run
// that met a file error stops with its report instead; the blank lines
// around it are plain output, dropped then, so that the report follows the
// last progress line.
void ShowClosing() {
  PlainWriteLnIfNoError(" ");
  DoorWriteLnOrStop(kYellow, "Conversion Successful!");
  PlainWriteLnIfNoError(" ");
  for (std::string_view line : kEditorAdvice) DoorWriteLnOrStop(kGreen, line);
  DoorNewLineOrStop();
  for (std::string_view line : kModeAdvice) DoorWriteLnOrStop(kGreen, line);
  DoorNewLineOrStop();
}

// The run the command line asks for; returns its exit code.
int RunConvert07(const CommandLine& command, Run& run) {
  if (command.undo) {
    return RunUndoCommand(run, command.action == CommandAction::kCheck);
  }
  if (command.action == CommandAction::kCheck) return RunCheck(run);
  ShowBanner();
  // The lock is held from here to the end: a second run, even one waiting
  // at its question, keeps every other run out.
  return RunConversion(
      run, nullptr,
      [&run] {
        ShowBeforeQuestion(run);
        return AskYesNo("Go ahead with conversion ", 'N');
      },
      ShowClosing);
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command = ParseCommandLine(ProgramArguments(argc, argv));
  ApplyCommandLine(command, kConvert07);
  Run run = StartRun(kConvert07, command);
  DoorInit(run.errors);
  DoorExit(RunConvert07(command, run));
}
