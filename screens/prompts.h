// The system's own prompts, built only on the console operations.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Asks a yes/no question; true for Yes. At most 70 characters of the question
// are shown. A default of 'Y' or 'y' makes Enter answer Yes, anything else No.
bool AskYesNo(std::string_view question, char default_answer);

// "-- Press a key --" in green, waits for a key, then erases the text.
void PressAKey();

// A menu line: first character green, second (the key letter) magenta, the
// rest green, then a line end.
void ShowMenuOption(std::string_view option_text);

// A key upper-cased as the prompts compare keys: only a to z change.
uint8_t UpperCaseKey(uint8_t key);

// One line of a fixed screen text, in its foreground colour.
struct ScreenLine {
  uint8_t foreground;
  std::string_view text;
};

// Each line with DoorWriteLnOrStop, on black, without blink.
void ShowScreenLines(std::span<const ScreenLine> lines);
