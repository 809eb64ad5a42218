// The console layer, the part that is the same on every host: colours,
// console texts, the plain lines, key decoding, and the run-time error
// report of the pending file error (file_error.h). Where the bytes go and where the keys come from
// is the host part's (console_posix.cpp, console_windows.cpp), bound through
// ConsoleIo.
//
// Screen: ECMA-48 sequences. Every console text is written straight to the
// screen, unbuffered, so console output and the plain lines reach it in the
// order they are written. Colours go out as select graphic rendition
// sequences; bright foregrounds use the aixterm codes 90-97, which modern
// terminals show bright whether or not they brighten bold text. A screen
// driven by colour attributes instead (ConsoleAttributeScreen) gets the PC
// colour numbers themselves.
//
// Keyboard: escape sequences of function, cursor and editing keys and Alt
// combinations from a terminal are swallowed whole; a lone Escape gives 27.
// On a pipe or a file the bytes are the keys; a line feed is Enter, and so
// is a CR LF pair. A NUL byte is no key; a long run of them from a pipe or a
// file ends the key input (kNulBytesThatEndKeyInput).
//
// Every end (normal, run-time error stop, end of key input) removes the run
// lock's file (dos_file.h), sets the default rendition, the modern form of
// light grey on black, and has the host part put back the keyboard's and the
// screen's settings.

#include "console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "console_host.h"
#include "dos_file.h"
#include "file_error.h"

namespace {

// The ANSI colour number of each PC colour (0-7); PC 8-15 are the bright
// forms of PC 0-7.
constexpr uint8_t kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How long the rest of an escape sequence may take to arrive after ESC
// before the ESC counts as a key of its own.
constexpr int kEscapeSequenceWaitMs = 50;

// The state of the bound console: the host seam and what has been written
// and read through it. ConsoleBind starts it afresh.
struct ConsoleState {
  ConsoleIo io{};
  // The run's pending file error, which the run gives the console at its
  // start (ConsoleBind): asked before each text output, stored into by the
  // console's own file operations.
  PendingFileError* errors = nullptr;
  ConsoleAttributeScreen attribute_screen{};
  bool input_ended = false;
  bool last_key_was_cr = false;
  // NUL bytes read in a row (kNulBytesThatEndKeyInput).
  int nul_bytes_in_a_row = 0;
  bool at_line_start = true;
  // The screen's line that holds the cursor, as written: the colour in force
  // at its start, then every byte written to it since (text and colour
  // changes). Written again when the program continues after a stop
  // (ShowLineAgain).
  std::string color_sequence{};
  std::string current_line{};
  // Draws the waiting screen again after a stop, instead of the line alone.
  std::function<void()> resume_screen{};
  // Writes the run's reports that go before a run-time error report; while
  // it runs, console text output does not stop the program.
  std::function<void()> before_error_report{};
  bool writing_before_error_report = false;
};

ConsoleState g_console;

// The words of the console's own texts, from the screens (ConsoleSetTexts).
// Not part of the state: they are set before the first binding (the
// command line's own texts end before DoorInit) and kept across bindings.
ConsoleTexts g_texts{};

// --- Output ----------------------------------------------------------------

// The length of the valid UTF-8 character that starts at text[at] (a byte
// of 0x80 or more), or 0 where the bytes there are none: a stray
// continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, a character cut off.
size_t Utf8CharacterLength(std::string_view text, size_t at) {
  const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint8_t second_low = 0x80;   // the range of the second byte, which rules
  uint8_t second_high = 0xBF;  // out the overlong forms and the surrogates
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < second_low || byte(at + 1) > second_high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

void AppendEscaped(std::string& shown, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  shown += "\\x";
  shown += kDigits[byte >> 4];
  shown += kDigits[byte & 15];
}

void NoteLineBytes(std::string_view bytes) {
  size_t line_end = bytes.rfind('\n');
  if (line_end == std::string_view::npos) {
    g_console.current_line += bytes;
  } else {
    g_console.current_line = g_console.color_sequence;
    g_console.current_line += bytes.substr(line_end + 1);
  }
}

void Emit(std::string_view bytes) {
  if (bytes.empty()) return;
  g_console.io.write_bytes(bytes.data(), bytes.size());
  g_console.at_line_start = bytes.back() == '\n';
  NoteLineBytes(bytes);
}

void EmitColor(uint8_t background, uint8_t foreground, uint8_t blink) {
  if (g_console.attribute_screen.set_color != nullptr) {
    g_console.attribute_screen.set_color(background & 7, foreground & 15);  // blink is not shown
    return;
  }
  if (!g_console.io.colors) return;
  char sequence[32];
  int foreground_code = (foreground & 8 ? 90 : 30) + kAnsiOfPc[foreground & 7];
  int background_code = 40 + kAnsiOfPc[background & 7];
  int length = std::snprintf(sequence, sizeof sequence, "\x1b[0;%d;%d%sm", foreground_code,
                             background_code, blink == 1 ? ";5" : "");
  g_console.color_sequence.assign(sequence, static_cast<size_t>(length));
  g_console.io.write_bytes(sequence, static_cast<size_t>(length));
  g_console.current_line += g_console.color_sequence;
}

void ResetRendition() {
  if (g_console.io.colors) {
    g_console.io.write_bytes(kDefaultRendition, sizeof kDefaultRendition - 1);
  }
}

[[noreturn]] void StopWithRuntimeError();

bool ErrorPending() {
  return g_console.errors != nullptr && g_console.errors->pending();
}

// The run lock's file goes at every end of the program. At a normal end a
// lock file that cannot be removed is a file error like any other: it would
// keep the runs of other machines out.
void ReleaseRunLockOrStop() {
  const DosResult released = DosReleaseRunLock();
  if (released.ok() || ErrorPending()) return;
  g_console.errors->Store(released, "delete of " + std::string(kDosRunLockFileName));
  StopWithRuntimeError();
}

[[noreturn]] void EndWith(int exit_code) {
  ReleaseRunLockOrStop();
  ResetRendition();
  ConsoleHostRestore();
  g_console.io.end_process(exit_code);
  std::abort();  // end_process never returns
}

// The run-time error report, on a line of its own, in the screens' words
// (ConsoleTexts): "Runtime error 002 at open of users.dat: no such file.".
[[noreturn]] void StopWithRuntimeError() {
  const PendingFileError& error = *g_console.errors;
  const int code = error.code();
  if (std::function<void()> write_reports = std::move(g_console.before_error_report)) {
    g_console.before_error_report = nullptr;  // once, even should it stop the program itself
    g_console.writing_before_error_report = true;
    if (!g_console.at_line_start) Emit("\r\n");
    write_reports();
    g_console.writing_before_error_report = false;
  }
  // The report tells the first failure, not this one.
  static_cast<void>(DosReleaseRunLock());
  ResetRendition();
  ConsoleHostRestore();
  if (g_texts.runtime_error_report != nullptr) {
    std::string text = g_console.at_line_start ? "" : "\n";
    const std::string_view advice = g_texts.runtime_error_advice != nullptr
                                        ? g_texts.runtime_error_advice(error.reason())
                                        : std::string_view();
    if (!advice.empty()) {
      text += advice;
      text += '\n';
    }
    text += ShownText(g_texts.runtime_error_report(code, error.place(), error.reason()));
    text += '\n';
    g_console.io.write_bytes(text.data(), text.size());
  }
  g_console.io.end_process(code);
  std::abort();
}

// Console text output stops the program while a file error is pending.
void StopIfIoErrorPending() {
  if (ErrorPending() && !g_console.writing_before_error_report) StopWithRuntimeError();
}

// --- Input -----------------------------------------------------------------

// After a stop (Ctrl-Z) and `fg` the shell's lines stand below the question
// or menu, and the cursor is at the start of an empty line under them. The
// line that waits for the key (the question or "-- Press a key --") is
// written there again, with its colours, and the key is awaited
// after it as before. A carriage return goes first, so that the line lands
// at the start of the row; had nothing else been written in between, it
// simply writes the same line over itself. A menu draws its whole screen
// again instead (ConsoleSetResumeScreen).
void ShowLineAgain() {
  std::string bytes = "\r" + g_console.current_line;
  g_console.io.write_bytes(bytes.data(), bytes.size());
}

int NextInputByte(int timeout_ms) {
  for (;;) {
    if (g_console.input_ended) return kEndOfInput;
    int byte = g_console.io.read_byte(timeout_ms);
    if (byte == kEndOfInput) g_console.input_ended = true;
    if (byte != kResumed) return byte;
    if (g_console.resume_screen != nullptr) {
      g_console.resume_screen();
    } else {
      ShowLineAgain();
    }
  }
}

[[noreturn]] void StopAtEndOfKeyInput() {
  // The end of key input has its own exit code, whatever else failed.
  static_cast<void>(DosReleaseRunLock());
  ResetRendition();
  ConsoleHostRestore();
  std::fprintf(stderr,
               "\n%s: the key input ended before the question was answered; "
               "no file was changed.\n",
               ShownText(ConsoleHostProgramName()).c_str());
  g_console.io.end_process(kExitNoInput);
  std::abort();
}

// Counts the NUL bytes in a row from a keyboard that is no terminal; true,
// with the key input ended, once so many came that no key will (on Windows
// the console's key events never give one).
bool NoKeyWillCome(int byte) {
  if (byte != 0) {
    g_console.nul_bytes_in_a_row = 0;
    return false;
  }
  if (g_console.io.keyboard_is_tty) return false;
  if (++g_console.nul_bytes_in_a_row < kNulBytesThatEndKeyInput) return false;
  g_console.input_ended = true;
  return true;
}

// After ESC on a terminal: swallows the rest of a key's escape sequence.
// False when nothing followed in time, so the ESC was the Escape key.
bool SwallowEscapeSequence() {
  int next = NextInputByte(kEscapeSequenceWaitMs);
  if (next < 0) return false;
  if (next == 0x1b) {  // Alt+Escape, or Alt with a key that sends a sequence
    int after = NextInputByte(kEscapeSequenceWaitMs);
    if (after != '[' && after != 'O') return true;
    next = after;
  }
  if (next == 'O') {  // SS3: one final byte (F1-F4, keypad, cursor keys)
    NextInputByte(kEscapeSequenceWaitMs);
    return true;
  }
  if (next != '[') return true;  // Alt with an ordinary key
  // CSI: parameter and intermediate bytes, then a final byte 0x40-0x7e. The
  // Linux console sends its F1-F5 as ESC [ [ letter.
  int byte = NextInputByte(kEscapeSequenceWaitMs);
  if (byte == '[') {
    NextInputByte(kEscapeSequenceWaitMs);
    return true;
  }
  while (byte >= 0x20 && byte <= 0x3f) byte = NextInputByte(kEscapeSequenceWaitMs);
  return true;
}

}  // namespace

std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += text[at++];
      continue;
    }
    const size_t length = byte >= 0x80 ? Utf8CharacterLength(text, at) : 0;
    const bool c1_control =
        length == 2 && byte == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0;
    if (length == 0 || c1_control) {
      const size_t end = at + std::max<size_t>(length, 1);
      for (; at < end; ++at) AppendEscaped(shown, static_cast<uint8_t>(text[at]));
      continue;
    }
    shown.append(text.substr(at, length));
    at += length;
  }
  return shown;
}

void ConsoleBind(const ConsoleIo& io, PendingFileError& errors) {
  g_console = ConsoleState{.io = io, .errors = &errors};
}

void ConsoleSetResumeScreen(std::function<void()> show_again) {
  g_console.resume_screen = std::move(show_again);
}

void ConsoleBindAttributeScreen(const ConsoleAttributeScreen& screen) {
  g_console.attribute_screen = screen;
}

void DoorSetColor(uint8_t foreground) {
  EmitColor(kBlack, foreground, 0);
}

void DoorClearScreen() {
  EmitColor(kBlack, kLightGrey, 0);
  if (g_console.attribute_screen.clear != nullptr) {
    g_console.attribute_screen.clear();
  } else if (g_console.io.colors) {
    g_console.io.write_bytes("\x1b[2J\x1b[H", 7);
  }
  g_console.at_line_start = true;
  g_console.current_line = g_console.color_sequence;
}

void DoorNewLineOrStop() {
  StopIfIoErrorPending();
  Emit("\r\n");
}

void DoorWriteOrStop(uint8_t foreground, std::string_view text) {
  DoorSetColor(foreground);
  if (text.empty()) return;
  StopIfIoErrorPending();
  Emit(ShownText(text));
}

void DoorWriteLnOrStop(uint8_t foreground, std::string_view text) {
  DoorSetColor(foreground);
  StopIfIoErrorPending();
  std::string line = ShownText(text);
  line += "\r\n";
  Emit(line);
}

uint8_t DoorReadKey() {
  for (;;) {
    int byte = NextInputByte(-1);
    if (byte == kEndOfInput || NoKeyWillCome(byte)) StopAtEndOfKeyInput();
    if (byte < 0) continue;
    bool after_cr = g_console.last_key_was_cr;
    g_console.last_key_was_cr = byte == '\r';
    if (byte == '\n') {
      if (after_cr) continue;  // the LF of a CR LF pair
      return 13;
    }
    if (byte == 0) continue;  // not an ordinary character
    if (byte == 0x1b && g_console.io.keyboard_is_tty && SwallowEscapeSequence()) continue;
    return static_cast<uint8_t>(byte);
  }
}

void DoorPause(std::string_view text, uint8_t foreground) {
  DoorWriteOrStop(foreground, text);
  DoorReadKey();
  for (size_t i = 0; i < text.size(); ++i) {
    StopIfIoErrorPending();
    Emit("\b \b");
  }
}

std::string DoorNumberText(int64_t number) {
  const std::string digits = std::to_string(number);
  const size_t first_digit = digits[0] == '-' ? 1 : 0;
  std::string grouped = digits.substr(0, first_digit);
  for (size_t i = first_digit; i < digits.size(); ++i) {
    if (i > first_digit && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

void PlainWriteIfNoError(std::string_view text) {
  if (ErrorPending()) return;
  Emit(ShownText(text));
}

void PlainWriteLnIfNoError(std::string_view text) {
  if (ErrorPending()) return;
  std::string line = ShownText(text);
  line += '\n';
  Emit(line);
}

void StandardOutputText(std::string_view text) {
  ConsoleHostWriteStandard(stdout, text);
}

void StandardErrorText(std::string_view text) {
  ConsoleHostWriteStandard(stderr, text);
}

void StandardTextExit(int exit_code) {
  ConsoleHostExitAfterText(exit_code);
}

bool ScreenCopiedToTerminal(StreamKind keyboard, StreamKind screen) {
  return keyboard == StreamKind::kTerminal && screen == StreamKind::kFile;
}

bool WaitBeforeWindowCloses(unsigned console_processes, StreamKind keyboard, StreamKind screen,
                            const char* override) {
  if (keyboard != StreamKind::kTerminal || screen != StreamKind::kTerminal) return false;
  const std::string_view forced = override != nullptr ? override : "";
  if (forced == "0") return false;
  if (forced == "1") return true;
  return console_processes == 1;
}

void ConsoleSetTexts(const ConsoleTexts& texts) {
  g_texts = texts;
}

std::string_view ConsoleWaitBeforeClosingText() {
  return g_texts.wait_before_closing;
}

void ConsoleSetBeforeRuntimeErrorReport(std::function<void()> write_reports) {
  g_console.before_error_report = std::move(write_reports);
}

void DoorExit(int exit_code) {
  EndWith(exit_code);
}
