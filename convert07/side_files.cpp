/*
 * Carries out and previews convert07's side-file work: the news, yesterday's-news and fame texts
 * get .dat names, PLAYER1.MIL to PLAYER200.MIL are deleted, and comments.txt becomes comments.dat.
 * RenameSideFiles, DeleteOldMilFiles and RenameCommentsFile act on the directory and report on
 * screen. ShowSideFileChecks makes the same tests without changing anything and writes each
 * outcome through CheckLine. Both paths share kSideFileRenames and MilFileName, so they test the
 * same names in the same order.
 */
#include "side_files.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "dos_file.h"
#include "record_file.h"
#include "run_guard.h"

namespace {

struct SideFileRename {
  std::string_view announcement;
  std::string_view new_name;
  std::string_view old_name;
  std::string_view already_exists_text;
};

// In each entry the new name is tested before the old one, so a directory holding both leaves both
// untouched.
constexpr SideFileRename kSideFileRenames[] = {
    {" NEWS.TXT  => NEWS.DAT", "news.dat", "news.txt", " ...NEWS.DAT already exists."},
    {" YNEWS.TXT => YNEWS.DAT", "ynews.dat", "ynews.txt", " ...YNEWS.DAT already exists."},
    {" FAME.TXT  => FAME.DAT", "fame.dat", "fame.txt", " ...FAME.DAT already exists."},
};

constexpr int32_t kLastMilFile = 200;

// Gives the one name probed for each number from 1 to kLastMilFile.
std::string MilFileName(int32_t number) {
  return "PLAYER" + DoorNumberText(number) + ".MIL";
}

}  // namespace

void RenameSideFiles() {
  DoorNewLine();
  DoorWriteLn(kBlack, kGreen, 0, "Renaming...");
  for (const SideFileRename& rename : kSideFileRenames) {
    DoorWrite(kBlack, kWhite, 0, rename.announcement);
    if (DoorFileExists(rename.new_name)) {
      DoorWriteLn(kBlack, kMagenta, 0, rename.already_exists_text);
    } else if (DoorFileExists(rename.old_name)) {
      // RenameFileByName stores a failure instead of stopping, so " ...DONE." is written whatever
      // its outcome.
      RenameFileByName(rename.old_name, rename.new_name);
      DoorWriteLn(kBlack, kMagenta, 0, " ...DONE.");
    } else {
      DoorWriteLn(kBlack, kMagenta, 0, " ...NOT FOUND.");
    }
  }
  DoorNewLine();
}

void DeleteOldMilFiles() {
  int16_t deleted = 0;
  DoorWrite(kBlack, kGreen, 0, "Deleting old .MIL files...");
  // Every number from 1 to 200 is probed on its own, so gaps in the numbering do not end the scan.
  for (int32_t i = 1; i <= kLastMilFile; ++i) {
    std::string name = MilFileName(i);
    if (DoorFileExists(name)) {
      DoorDeleteFile(name);
      ++deleted;  // counted whether or not the delete succeeded
    }
  }
  DoorNewLine();
  DoorWrite(kBlack, kWhite, 0, DoorNumberText(deleted));
  DoorWriteLn(kBlack, kGreen, 0, " files deleted.");
}

void RenameCommentsFile() {
  // A missing comments.txt is skipped without a word; an existing comments.dat makes
  // RenameFileByName store error 5.
  if (DoorFileExists("comments.txt")) RenameFileByName("comments.txt", "comments.dat");
}

// Returns false when a run would stop on an error: a read-only .MIL file, an existing
// comments.dat, or changes due in a directory that cannot be written.
bool ShowSideFileChecks() {
  bool runs_through = true;
  bool changes = false;  // a run would rename or delete a side file
  for (const SideFileRename& rename : kSideFileRenames) {
    std::string line(rename.announcement);
    if (DoorFileExists(rename.new_name)) {
      line += "  not renamed: the new name exists";
    } else if (DoorFileExists(rename.old_name)) {
      line += "  would be renamed";
      changes = true;
    } else {
      line += "  not found";
    }
    CheckLine(line);
  }
  std::vector<std::string> found;
  bool read_only = false;
  for (int32_t i = 1; i <= kLastMilFile; ++i) {
    std::string name = MilFileName(i);
    if (!DoorFileExists(name)) continue;
    // DosCheckDelete probes without deleting; one access-denied file marks the whole run as
    // stopping.
    if (DosCheckDelete(name) == kDosAccessDenied) read_only = true;
    found.push_back(DosResolveName(name));
  }
  const int32_t count = static_cast<int32_t>(found.size());
  if (count > 0) changes = true;
  // With no files found, the line ends without its colon: " Old .MIL files: 0 would be deleted".
  CheckLine(" Old .MIL files: " + DoorNumberText(count) + " would be deleted" +
            (count > 0 ? ":" : ""));
  // The names, a few to a line.
  constexpr size_t kNamesPerLine = 5;
  // Twelve names give three lines of 5, 5 and 2 names, each line starting with two spaces.
  for (size_t first = 0; first < found.size(); first += kNamesPerLine) {
    std::string line = " ";
    for (size_t i = first; i < found.size() && i < first + kNamesPerLine; ++i) {
      line += ' ';
      line += found[i];
    }
    CheckLine(line);
  }
  if (read_only) {
    CheckLine("  One of them is read-only: a run would stop with Runtime error 005.");
    runs_through = false;
  }
  if (!DoorFileExists("comments.txt")) {
    CheckLine(" comments.txt  not found, nothing to do");
  } else if (DoorFileExists("comments.dat")) {
    CheckLine(" comments.txt => comments.dat  refused: comments.dat exists;");
    CheckLine("  a run would stop with Runtime error 005 before \"Conversion Successful!\".");
    runs_through = false;
  } else {
    CheckLine(" comments.txt => comments.dat  would be renamed");
    changes = true;
  }
  // Writability is asked only when something would change, so a directory needing nothing passes
  // even when it is read-only.
  if (changes && !CheckDirectoryWritable()) runs_through = false;
  return runs_through;
}
