// convert07: upgrades a 0.07 game directory to the 0.08 format.

#include <string_view>

#include "console.h"
#include "object07.h"
#include "player07.h"
#include "player08.h"
#include "prompts.h"
#include "record_file.h"
#include "side_files.h"

namespace {

constexpr std::string_view kTitleRule = "---------------------------------------";

// The record files, converted in this order.
constexpr RecordFileUse kRecordFileUses[] = {
    {true, "Converting USERFILE to 0.08 format...", "users.dat", "users.tmp", "Users.dat",
     kPlayerRec07Size, kPlayerRec08Size, ConvertPlayer07},
    {false, "Converting NPC FILE...", "npcs.dat", "npcs.tmp", "Npcs.dat", kPlayerRec07Size,
     kPlayerRec08Size, ConvertPlayer07},
    {false, "Converting OBJECT file...", "objects.dat", "objects.tmp", "Objects.dat",
     kObjectRec07Size, kObjectRec08Size, ConvertObject07},
};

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

void ShowBanner() {
  DoorSetColor(kBlack, kGreen, 0);
  DoorClearScreen();
  DoorNewLine();
  DoorWriteLn(kBlack, kCyan, 0, kTitleRule);
  DoorWriteLn(kBlack, kCyan, 0, "Vantrel Converter, version 0.07 to 0.08");
  DoorWriteLn(kBlack, kCyan, 0, kTitleRule);
  DoorNewLine();
  ShowScreenLines(kBannerFileList);
  DoorNewLine();
  DoorNewLine();
}

void ShowClosing() {
  PlainWriteLn(" ");
  DoorWriteLn(kBlack, kYellow, 0, "Conversion Successful!");
  PlainWriteLn(" ");
  for (std::string_view line : kEditorAdvice) DoorWriteLn(kBlack, kGreen, 0, line);
  DoorNewLine();
  for (std::string_view line : kModeAdvice) DoorWriteLn(kBlack, kGreen, 0, line);
  DoorNewLine();
}

}  // namespace

int main() {
  DoorInit();
  ShowBanner();
  if (!AskYesNo("Go ahead with conversion ", 'N')) {
    DoorNewLine();
    PlainWriteLn("Aborted.");
    DoorExit(0);
  }
  DoorNewLine();
  DoorNewLine();
  for (const RecordFileUse& use : kRecordFileUses) ConvertRecordFile(use);
  RenameSideFiles();
  DeleteOldMilFiles();
  RenameCommentsFile();
  ShowClosing();
  DoorExit(ReportOwnerAndModeNotKept());
}
