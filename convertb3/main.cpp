// convertb3: upgrades a game directory of the 0.08 beta 3 test release to the
// public 0.08 format.

#include <string_view>

#include "command_line.h"
#include "console.h"
#include "player08.h"
#include "playerb3.h"
#include "program.h"
#include "prompts.h"
#include "run_flow.h"
#include "run_screens.h"
#include "step_screens.h"
#include "undo_screens.h"

namespace {

constexpr std::string_view kTitleRule = "----------------------------------------------------";

constexpr RecordFileUse kUsersFile = {true,
                                      "Converting UserFile to 0.08 format...",
                                      "users.dat",
                                      "users.tmp",
                                      "Users.dat",
                                      kPlayerRecB3Size,
                                      kPlayerRec08Size,
                                      ConvertPlayerB3};
constexpr RecordFileUse kNpcsFile = {
    false,      "Converting NPC file...", "npcs.dat",       "npcs.tmp",
    "Npcs.dat", kPlayerRecB3Size,         kPlayerRec08Size, ConvertPlayerB3};
// Silent, and refused (005) when comments.dat exists.
constexpr FileRename kCommentsRename = {"comments.txt", "comments.dat", "", ""};

// The steps of a run, in order.
constexpr RunStep kConvertB3Steps[] = {
    {.work = RecordFileStep{kUsersFile}},
    {.work = RecordFileStep{kNpcsFile}},
    {.work = RenameStep{kCommentsRename}},
};

constexpr ScreenLine kMenuIntroduction[] = {
    {kGreen, "This program will Convert your 0.08 BETA#3 Vantrel files"},
    {kGreen, "to the Public 0.08 format."},
    {kGreen, "You should make a backup of your old .DAT files before"},
    {kGreen, "performing this conversion."},
};

constexpr ScreenLine kMenuFileList[] = {
    {kGreen, "The following files will be converted :"},
    {kWhite, " USERS.DAT"},
    {kWhite, " NPCS.DAT"},
};

constexpr std::string_view kMenuOptions[] = {
    "(C)onvert",
    "(L)ast minute changes (IMPORTANT!)",
    "(A)bort",
};

constexpr std::string_view kLastMinuteChanges[] = {
    "* New Editor option ; #95 (set gangwar limitations).",
    "  With this new option you can prevent big \"bad\" teams",
    "  from crushing small ones. See end of SAMPLE.CFG file for example.",
    "* New Player Config option.",
    "  Players can have the menus to Auto-Display (or not)",
    "* Most wanted player/npc is now displayed in the daily news.",
    "* Most Wanted Top 15 is available from Bounty menu.",
    "* Alchemists who has entered their Order can now create",
    "  very powerful poisons. These blendings are real KILLERS",
    "* Alchemists standard poisons are MUCH stronger now.",
    "* NPCs are now staying at the Inn more than before.",
    "* Fixed some bugs in the Dungeons. Battles not aborted anymore.",
    "* Players can put rewards on their own heads now.",
    "* Added IMPORT and EXPORT options to Editor",
    "  Objects can be exported and imported.",
};

constexpr Program kConvertB3 = {
    "convertb3",
    "Converts a Vantrel game directory of the 0.08 beta 3 test release to the\n"
    "public 0.08 format: the record files USERS.DAT and NPCS.DAT, then\n"
    "comments.txt becomes comments.dat. A menu offers the last-minute changes of\n"
    "the release first. Each record file's release is recognised before the menu:\n"
    "a file in the 0.08 format already is left as it is, so a stopped run can\n"
    "simply be run again; 0.07 files are left to convert07. Make a backup of the\n"
    "game directory first.\n"
    "A run keeps a record of the conversion, CONVERT.LOG, in the game directory:\n"
    "a directory it shows converted is left as it is, a stopped run is finished\n"
    "step by step. The old record files a run replaces are kept in the folder\n"
    "OLDB3 (OLDB3_2 and so on where that name is taken), without a copy where\n"
    "the file system has hard links; --undo puts them back. Once the new release\n"
    "runs well, deleting the folder frees the room.\n",
    Release::kBeta3,
    kConvertB3Steps,
    "OLDB3",
};

void ShowMenuHeading() {
  DoorClearScreen();
  DoorNewLineOrStop();
  DoorWriteLnOrStop(kCyan, kTitleRule);
  DoorWriteLnOrStop(kCyan, "Vantrel Converter, 0.08 Dozu3 da Public 0.08 Version");
  DoorWriteLnOrStop(kCyan, kTitleRule);
  DoorNewLineOrStop();
  ShowScreenLines(kMenuIntroduction);
  DoorNewLineOrStop();
}

void ShowMenu(const Run& run) {
  ShowMenuHeading();
  ShowScreenLines(kMenuFileList);
  DoorNewLineOrStop();
  ShowBeforeQuestion(run);
  for (std::string_view option : kMenuOptions) ShowMenuOption(option);
  DoorWriteOrStop(kGreen, ":");
}

// Written below whatever the screen shows.
void ShowLastMinuteChanges() {
  DoorNewLineOrStop();
  DoorNewLineOrStop();
  DoorWriteLnOrStop(kWhite, "-*- Last Minute changes to the Final 0.08 Release -*-");
  DoorNewLineOrStop();
  for (std::string_view line : kLastMinuteChanges) DoorWriteLnOrStop(kGreen, line);
  PressAKey();
}

// The menu loop; gives 'C' (convert, confirmed) or 'A' (abort).
char RunMenu(const Run& run) {
  char choice = '?';
  while (choice != 'A' && choice != 'C') {
    if (choice == 'L') {
      ShowLastMinuteChanges();
      choice = '?';
    }
    if (choice == '?') ShowMenu(run);
    // After Ctrl-Z and fg the whole menu is drawn again, not only its ":".
    ConsoleSetResumeScreen([&run] { ShowMenu(run); });
    choice = static_cast<char>(UpperCaseKey(DoorReadKey()));
    ConsoleSetResumeScreen(nullptr);
    if (choice == 'C') {
      DoorNewLineOrStop();
      if (!AskYesNo("Go ahead with conversion ", 'Y')) choice = '?';
    }
  }
  return choice;
}

// The closing lines: console text, so that a run that met a file error
// stops with its report here; the blank lines around it are plain output,
// dropped then.
void ShowClosing() {
  PlainWriteLnIfNoError(" ");
  DoorWriteLnOrStop(kYellow, "Conversion Successful!");
  PlainWriteLnIfNoError(" ");
  DoorNewLineOrStop();
}

// The run the command line asks for; returns its exit code.
int RunConvertB3(const CommandLine& command, Run& run) {
  if (command.undo) {
    return RunUndoCommand(run, command.action == CommandAction::kCheck);
  }
  if (command.action == CommandAction::kCheck) return RunCheck(run);
  DoorSetColor(kGreen);
  // The lock is held from here to the end: a second run, even one waiting
  // in the menu, keeps every other run out. A directory without record
  // files, one holding another release's files or one its record shows
  // converted ends here, under the title and before the menu asks anything.
  return RunConversion(
      run, ShowMenuHeading, [&run] { return RunMenu(run) != 'A'; }, ShowClosing);
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command = ParseCommandLine(ProgramArguments(argc, argv));
  ApplyCommandLine(command, kConvertB3);
  Run run = StartRun(kConvertB3, command);
  DoorInit(run.errors);
  DoorExit(RunConvertB3(command, run));
}
