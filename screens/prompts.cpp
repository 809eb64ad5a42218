/*
 * Yes/no questions, the key pause, menu lines and fixed screens for the operator, each drawn in
 * its colours through the console's write and key operations.
 */
#include "prompts.h"

#include "console.h"
#include "plain_text.h"

namespace {

constexpr size_t kQuestionMaxLength = 70;
constexpr size_t kMenuTextMaxLength = 99;
// The key code Enter gives; it chooses the default answer.
constexpr uint8_t kEnter = 13;

// Up to count characters of the text from position first on (none when the
// text is shorter).
std::string_view Slice(std::string_view text, size_t first, size_t count) {
  // Guards substr, which throws when first exceeds the size, so a short menu text shows fewer
  // parts.
  return first < text.size() ? text.substr(first, count) : std::string_view();
}

}  // namespace

uint8_t UpperCaseKey(uint8_t key) {
  return static_cast<uint8_t>(UpperCaseLetter(static_cast<char>(key)));
}

bool AskYesNo(std::string_view question, char default_answer) {
  // 'y' and 'Y' both mean Yes after upper-casing; any other default means No.
  bool default_is_yes = UpperCaseKey(static_cast<uint8_t>(default_answer)) == 'Y';
  std::string prompt(question.substr(0, kQuestionMaxLength));
  prompt += default_is_yes ? " ? ([Y]/N)" : " ? (Y/[N])";
  DoorWriteOrStop(kGreen, prompt);

  uint8_t key;
  do {
    key = UpperCaseKey(DoorReadKey());
  } while (key != 'Y' && key != 'N' && key != kEnter);
  bool yes = key == 'Y' || (key == kEnter && default_is_yes);

  DoorWriteOrStop(kGreen, yes ? " Yes" : " No");
  DoorNewLineOrStop();
  return yes;
}

void PressAKey() {
  DoorPause("-- Press a key --", kGreen);
}

void ShowMenuOption(std::string_view option_text) {
  DoorWriteOrStop(kGreen, Slice(option_text, 0, 1));
  DoorWriteOrStop(kMagenta, Slice(option_text, 1, 1));
  // The rest is capped at 99 characters, from the third character on.
  DoorWriteOrStop(kGreen, Slice(option_text, 2, kMenuTextMaxLength));
  DoorNewLineOrStop();
}

void ShowScreenLines(std::span<const ScreenLine> lines) {
  for (const ScreenLine& line : lines) DoorWriteLnOrStop(line.foreground, line.text);
}
