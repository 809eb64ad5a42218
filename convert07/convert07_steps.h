// convert07's run as a table of steps: the three record files, then the
// side files of a 0.07 installation (the news, yesterday's-news and fame
// texts get their 0.08 names, the old per-player .MIL files go, and the
// comments file gets its new name).
#pragma once

#include "object07.h"
#include "player07.h"
#include "player08.h"
#include "run_steps.h"

inline constexpr RecordFileUse kUsersFile = {true,
                                             "Converting USERFILE to 0.08 format...",
                                             "users.dat",
                                             "users.tmp",
                                             "Users.dat",
                                             kPlayerRec07Size,
                                             kPlayerRec08Size,
                                             ConvertPlayer07};
inline constexpr RecordFileUse kNpcsFile = {
    false,      "Converting NPC FILE...", "npcs.dat",       "npcs.tmp",
    "Npcs.dat", kPlayerRec07Size,         kPlayerRec08Size, ConvertPlayer07};
inline constexpr RecordFileUse kObjectsFile = {false,
                                               "Converting OBJECT file...",
                                               "objects.dat",
                                               "objects.tmp",
                                               "Objects.dat",
                                               kObjectRec07Size,
                                               kObjectRec08Size,
                                               ConvertObject07};

inline constexpr FileRename kNewsRename = {"news.txt", "news.dat", " NEWS.TXT  => NEWS.DAT",
                                           " ...NEWS.DAT already exists."};
inline constexpr FileRename kYesterdaysNewsRename = {
    "ynews.txt", "ynews.dat", " YNEWS.TXT => YNEWS.DAT", " ...YNEWS.DAT already exists."};
inline constexpr FileRename kFameRename = {"fame.txt", "fame.dat", " FAME.TXT  => FAME.DAT",
                                           " ...FAME.DAT already exists."};
// Silent, and refused (005) when comments.dat exists.
inline constexpr FileRename kCommentsRename = {"comments.txt", "comments.dat", "", ""};

inline constexpr NumberedFiles kOldMilFiles = {
    "PLAYER", ".MIL", 1, 200, "Deleting old .MIL files...", " files deleted."};

// The screen around the three renames: "Renaming..." before, a line after.
void ShowRenamingHeading();
void EndRenaming();

// The steps of a run, in order: the record files, then the side files.
inline constexpr RunStep kConvert07Steps[] = {
    {.work = RecordFileStep{kUsersFile}},
    {.work = RecordFileStep{kNpcsFile}},
    {.work = RecordFileStep{kObjectsFile}},
    {.work = RenameStep{kNewsRename},
     .show_before = ShowRenamingHeading,
     .check_heading = "Side files:"},
    {.work = RenameStep{kYesterdaysNewsRename}},
    {.work = RenameStep{kFameRename}, .show_after = EndRenaming},
    {.work = MoveNumberedIntoKept{kOldMilFiles}},
    {.work = RenameStep{kCommentsRename}},
};
