#include "console_texts.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "console.h"
#include "file_error.h"
#include "host_texts.h"

namespace {

// "Runtime error 002 at open of users.dat: no such file.": the code in at
// least three digits, the place (a path in it as this host writes one), the
// reason.
std::string RuntimeErrorReport(int code, std::string_view place, FileCondition reason) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", code);
  std::string text = "Runtime error ";
  text += digits;
  text += " at ";
  text += place.empty() ? std::string("an unrecorded file operation") : HostPath(place);
  text += ": ";
  text += FileConditionText(reason);
  text += '.';
  return text;
}

// A lost connection is no fault of the files: the run stopped where it was,
// and a run once the drive is back goes on from there. A file or folder
// that changed under the run while it went on was changed by someone else:
// the game, or whoever may write the game directory.
std::string_view RuntimeErrorAdvice(FileCondition reason) {
  switch (reason) {
    case FileCondition::kConnectionLost:
      return "Check the drive's connection (the network, its server), then run again.";
    case FileCondition::kFolderMoved:
    case FileCondition::kNotTheRunsFile:
    case FileCondition::kReplacedSinceLook:
    case FileCondition::kChangedWhileConverted:
      return "Something else changes the game's files: stop the game (on every machine) and\n"
             "whatever else writes in the game directory, then run again.";
    default:
      return "";
  }
}

constexpr ConsoleTexts kConsoleTexts = {
    .runtime_error_report = RuntimeErrorReport,
    .runtime_error_advice = RuntimeErrorAdvice,
    .wait_before_closing = "Press any key to close this window.",
};

}  // namespace

void UseConsoleTexts() {
  ConsoleSetTexts(kConsoleTexts);
}
