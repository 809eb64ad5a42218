#include "side_files.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "console.h"
#include "record_file.h"

namespace {

struct SideFileRename {
  std::string_view announcement;
  std::string_view new_name;
  std::string_view old_name;
  std::string_view already_exists_text;
};

constexpr SideFileRename kSideFileRenames[] = {
    {" NEWS.TXT  => NEWS.DAT", "news.dat", "news.txt", " ...NEWS.DAT already exists."},
    {" YNEWS.TXT => YNEWS.DAT", "ynews.dat", "ynews.txt", " ...YNEWS.DAT already exists."},
    {" FAME.TXT  => FAME.DAT", "fame.dat", "fame.txt", " ...FAME.DAT already exists."},
};

constexpr int32_t kLastMilFile = 200;

}  // namespace

void RenameSideFiles() {
  DoorNewLine();
  DoorWriteLn(kBlack, kGreen, 0, "Renaming...");
  for (const SideFileRename& rename : kSideFileRenames) {
    DoorWrite(kBlack, kWhite, 0, rename.announcement);
    if (DoorFileExists(rename.new_name)) {
      DoorWriteLn(kBlack, kMagenta, 0, rename.already_exists_text);
    } else if (DoorFileExists(rename.old_name)) {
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
  for (int32_t i = 1; i <= kLastMilFile; ++i) {
    std::string name = "PLAYER" + DoorNumberText(i) + ".MIL";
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
  if (DoorFileExists("comments.txt")) RenameFileByName("comments.txt", "comments.dat");
}
