#include "conversion_record.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTornMarker = "Torn: the line above was cut off and is ignored";
// A record is a few hundred bytes; one far larger is no record of ours.
constexpr int64_t kLargestRecord = int64_t{1} << 20;
// The last moment a four-digit year holds: 9999-12-31T23:59:59Z. A
// SOURCE_DATE_EPOCH past it (or one that is not a number of seconds) is
// ignored and the clock is read.
constexpr int64_t kLatestRecordTime = 253402300799;

constexpr std::string_view kProgramPrefix = "Program: ";
constexpr std::string_view kStartedPrefix = "Started: ";
constexpr std::string_view kIntentPrefix = "Intent: ";
constexpr std::string_view kDonePrefix = "Done: ";
constexpr std::string_view kOwnerPrefix = "Owner not kept: ";
constexpr std::string_view kNotePrefix = "Note: ";
constexpr std::string_view kFinishedPrefix = "Finished: ";
constexpr std::string_view kKeepPrefix = "Keep: ";
constexpr std::string_view kUndoBegunPrefix = "Undo begun: ";
constexpr std::string_view kUndoIntentPrefix = "Undo intent: ";
constexpr std::string_view kUndoDonePrefix = "Undo done: ";
constexpr std::string_view kUndonePrefix = "Undone: ";
constexpr std::string_view kWanted = " wanted ";
constexpr std::string_view kPutBack = "; put back with: ";
constexpr std::string_view kBytesChecksum = " bytes, CRC-32C ";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool PrintableAscii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The whole lines of the record, each without its line end: CR LF as the
// programs write it, or LF alone as a copy that converted the line ends left
// it (both may be mixed). A last line without one is left out and reported
// through torn. A line followed by the torn marker is left out too, as is
// the marker.
std::vector<std::string_view> WholeLines(std::string_view bytes, bool& torn) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) break;
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == kTornMarker) {
      if (!lines.empty()) lines.pop_back();
    } else {
      lines.push_back(line);
    }
    start = end + 1;
  }
  torn = start < bytes.size();
  return lines;
}

// Bytes that hold no whole line and are what a run's first write leaves
// when a power cut stops it: the start of the heading, then zeros where the
// system had not yet written the rest (or nothing at all). A file that is
// there with anything else in it is no record the programs wrote.
bool CutOffFirstWrite(std::string_view bytes) {
  const size_t end = bytes.find_last_not_of('\0');
  const std::string_view written = end == std::string_view::npos ? "" : bytes.substr(0, end + 1);
  std::string first(kConversionRecordHeading);
  first += kLineEnd;
  return first.substr(0, written.size()) == written;
}

bool ParseNumber(std::string_view text, int base, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    const int digit = c - '0';
    if (digit < 0 || digit >= base) return false;
    value = value * base + digit;
  }
  return true;
}

// "USERS.DAT wanted 1000:100 0640; put back with: chown ..."
bool ParseOwner(std::string_view text, RecordedOwner& owner) {
  const size_t wanted = text.find(kWanted);
  const size_t put_back = text.find(kPutBack);
  if (wanted == std::string_view::npos || put_back == std::string_view::npos || put_back < wanted) {
    return false;
  }
  owner.file = std::string(text.substr(0, wanted));
  owner.repair = std::string(text.substr(put_back + kPutBack.size()));
  const std::string_view ids =
      text.substr(wanted + kWanted.size(), put_back - wanted - kWanted.size());
  const size_t colon = ids.find(':');
  const size_t space = ids.find(' ');
  int64_t mode = 0;
  if (colon == std::string_view::npos || space == std::string_view::npos || space < colon ||
      !ParseNumber(ids.substr(0, colon), 10, owner.wanted.owner) ||
      !ParseNumber(ids.substr(colon + 1, space - colon - 1), 10, owner.wanted.group) ||
      !ParseNumber(ids.substr(space + 1), 8, mode) || mode > 07777 || owner.file.empty()) {
    return false;
  }
  owner.wanted.mode = static_cast<uint32_t>(mode);
  owner.wanted.known = true;
  return true;
}

void KeepOwner(std::vector<RecordedOwner>& owners, RecordedOwner owner) {
  for (RecordedOwner& known : owners) {
    if (known.file == owner.file) {
      known = std::move(owner);
      return;
    }
  }
  owners.push_back(std::move(owner));
}

// A folder of the game directory named as DOS names one: one to eight
// letters, digits or underscores. The Keep line names no other (no path, no
// "..", no drive): an undo takes files out of the folder it names and
// removes it.
bool PlainFolderName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// One line after the heading; false when it is not understood.
bool TakeLine(std::string_view line, ConversionRecord& record) {
  if (line.empty()) return true;
  if (StartsWith(line, kProgramPrefix)) {
    const std::string_view rest = line.substr(kProgramPrefix.size());
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos || space == 0) return false;
    const std::string program(rest.substr(0, space));
    if (program != record.program) {
      // Another program's steps are not this one's.
      record.intents.clear();
      record.done.clear();
      record.started.clear();
      record.kept_folder.clear();
    }
    record.program = program;
    record.version = std::string(rest.substr(space + 1));
    record.state = RecordState::kPartWay;
    return true;
  }
  if (record.program.empty()) return false;  // every entry follows a Program line
  if (StartsWith(line, kUndonePrefix)) {
    const bool torn = record.torn_tail;
    record = ConversionRecord{};
    record.torn_tail = torn;
    record.undone = true;
    return true;
  }
  if (StartsWith(line, kStartedPrefix)) {
    if (record.started.empty()) record.started = std::string(line.substr(kStartedPrefix.size()));
  } else if (StartsWith(line, kIntentPrefix)) {
    record.intents.emplace_back(line.substr(kIntentPrefix.size()));
  } else if (StartsWith(line, kDonePrefix)) {
    record.done.emplace_back(line.substr(kDonePrefix.size()));
  } else if (StartsWith(line, kOwnerPrefix)) {
    RecordedOwner owner;
    if (!ParseOwner(line.substr(kOwnerPrefix.size()), owner)) return false;
    KeepOwner(record.owners, std::move(owner));
  } else if (StartsWith(line, kKeepPrefix)) {
    const std::string_view folder = line.substr(kKeepPrefix.size());
    if (!PlainFolderName(folder)) return false;
    record.kept_folder = std::string(folder);
  } else if (StartsWith(line, kUndoBegunPrefix)) {
    record.undo_begun = true;
  } else if (StartsWith(line, kUndoIntentPrefix)) {
    record.undo_intents.emplace_back(line.substr(kUndoIntentPrefix.size()));
  } else if (StartsWith(line, kUndoDonePrefix)) {
    record.undo_done.emplace_back(line.substr(kUndoDonePrefix.size()));
  } else if (StartsWith(line, kFinishedPrefix)) {
    record.finished = std::string(line.substr(kFinishedPrefix.size()));
    record.state = RecordState::kFinished;
  } else if (!StartsWith(line, kNotePrefix)) {
    return false;
  }
  return true;
}

}  // namespace

ConversionRecord ParseConversionRecord(std::string_view bytes) {
  ConversionRecord record;
  const std::vector<std::string_view> lines = WholeLines(bytes, record.torn_tail);
  if (lines.empty()) {
    if (CutOffFirstWrite(bytes)) return record;
    ConversionRecord damaged;
    damaged.state = RecordState::kDamaged;
    damaged.damaged_line = 1;
    return damaged;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool understood =
        PrintableAscii(lines[i]) &&
        (i == 0 ? lines[i] == kConversionRecordHeading : TakeLine(lines[i], record));
    if (!understood) {
      ConversionRecord damaged;
      damaged.state = RecordState::kDamaged;
      damaged.damaged_line = static_cast<int64_t>(i) + 1;
      return damaged;
    }
  }
  // A heading alone; a record that ends with an undone conversion is none.
  if (record.program.empty() && !record.undone) record.state = RecordState::kPartWay;
  return record;
}

namespace {

// Where the record's appends are refused (FUSE FAT), the record is written
// anew under this name and put in CONVERT.LOG's place (DosAppendDurably).
// FAT makes that replacement two steps, the old record's removal and the
// rename: a cut between them leaves the whole record under this name alone.
constexpr std::string_view kRecordReplacementName = "CONVERT.TMP";

ConversionRecord ReadRecordNamed(std::string_view name) {
  ConversionRecord record;
  DosFile file;
  const uint16_t open_code = DosOpenReadOnly(file, name);
  if (open_code == kDosFileNotFound || open_code == kDosPathNotFound) return record;
  int64_t size = 0;
  uint16_t code = open_code;
  if (code == kDosOk) code = DosFileSize(file, size);
  std::string bytes;
  if (code == kDosOk && size > kLargestRecord) {
    DosClose(file);
    record.state = RecordState::kDamaged;
    record.damaged_line = 1;
    return record;
  }
  if (code == kDosOk) {
    bytes.resize(static_cast<size_t>(size));
    code = DosReadAt(file, 0, bytes.data(), bytes.size());
  }
  if (open_code == kDosOk) DosClose(file);
  if (code != kDosOk) {
    record.state = RecordState::kUnreadable;
    record.open_code = code;
    return record;
  }
  return ParseConversionRecord(bytes);
}

bool HoldsARecord(const ConversionRecord& record) {
  return record.state == RecordState::kPartWay || record.state == RecordState::kFinished;
}

bool RecordNameMissing() {
  const uint16_t code = DosSearchEntry(kConversionRecordName);
  return code == kDosFileNotFound || code == kDosPathNotFound;
}

}  // namespace

ConversionRecord ReadConversionRecord() {
  ConversionRecord record = ReadRecordNamed(kConversionRecordName);
  if (record.state != RecordState::kNone || !RecordNameMissing()) return record;
  ConversionRecord replacement = ReadRecordNamed(kRecordReplacementName);
  return HoldsARecord(replacement) ? replacement : record;
}

uint16_t PutReplacedRecordInPlace() {
  if (!RecordNameMissing() || !HoldsARecord(ReadRecordNamed(kRecordReplacementName))) {
    return kDosOk;
  }
  uint16_t code = DosRename(kRecordReplacementName, kConversionRecordName);
  if (code == kDosOk) code = DosSyncDirectory(kConversionRecordName);
  return code;
}

std::string ConversionRecordTime() {
  using namespace std::chrono;
  sys_seconds now = floor<seconds>(system_clock::now());
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  int64_t seconds_given = 0;
  if (epoch != nullptr && ParseNumber(epoch, 10, seconds_given) &&
      seconds_given <= kLatestRecordTime) {
    now = sys_seconds{seconds{seconds_given}};
  }
  const sys_days day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string_view ConverterVersion() {
  return VANTREL_VERSION;
}

uint16_t AppendRecordLine(std::string_view line) {
  std::string text(line);
  text += kLineEnd;
  return DosAppendDurably(kConversionRecordName, text);
}

uint16_t ConversionRecordWriteCode() {
  return DosCheckAppend(kConversionRecordName);
}

namespace {

// Appends a run's or an undo's first lines after the record as it stands: a
// record only under CONVERT.TMP put in place first, and after a cut-off last
// line its marker on a line of its own.
uint16_t BeginPartOfRecord(const ConversionRecord& record, std::string_view lines) {
  const uint16_t code = PutReplacedRecordInPlace();
  if (code != kDosOk) return code;
  std::string text;
  if (record.torn_tail) {
    text += kLineEnd;
    text += kTornMarker;
    text += kLineEnd;
  }
  text += lines;
  return DosAppendDurably(kConversionRecordName, text);
}

}  // namespace

uint16_t BeginConversionRecord(const ConversionRecord& record, std::string_view program) {
  std::string text;
  if (record.state == RecordState::kNone && !record.undone) {
    text += kConversionRecordHeading;
    text += kLineEnd;
  }
  text += kProgramPrefix;
  text += program;
  text += ' ';
  text += ConverterVersion();
  text += kLineEnd;
  text += kStartedPrefix;
  text += ConversionRecordTime();
  text += kLineEnd;
  return BeginPartOfRecord(record, text);
}

std::string KeepLine(std::string_view folder) {
  return std::string(kKeepPrefix) + std::string(folder);
}

uint16_t BeginUndoRecord(const ConversionRecord& record, std::string_view program) {
  std::string text(kUndoBegunPrefix);
  text += program;
  text += ' ';
  text += ConverterVersion();
  text += ' ';
  text += ConversionRecordTime();
  text += kLineEnd;
  return BeginPartOfRecord(record, text);
}

std::string UndoIntentLine(std::string_view key) {
  return std::string(kUndoIntentPrefix) + std::string(key);
}

std::string UndoDoneLine(std::string_view key) {
  return std::string(kUndoDonePrefix) + std::string(key);
}

std::string UndoneLine() {
  return std::string(kUndonePrefix) + ConversionRecordTime();
}

std::string OwnerNotKeptLine(const RecordedOwner& owner) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(owner.wanted.mode));
  return std::string(kOwnerPrefix) + owner.file + std::string(kWanted) +
         std::to_string(owner.wanted.owner) + ":" + std::to_string(owner.wanted.group) + " " +
         mode + std::string(kPutBack) + owner.repair;
}

bool OwnerPutRight(const RecordedOwner& owner) {
  DosOwnerAndMode now;
  if (DosDescribeOwnerAndMode(owner.file, now) != kDosOk || !now.known) return true;
  return now.owner == owner.wanted.owner && now.group == owner.wanted.group &&
         now.mode == owner.wanted.mode;
}

bool LineNamesStep(std::string_view text, std::string_view key) {
  // Names are matched without regard to case, as the game's file names are
  // (and as earlier records spelled a silent rename's names in capitals).
  if (text.size() < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const char a = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
    const char b = key[i] >= 'a' && key[i] <= 'z' ? static_cast<char>(key[i] - 32) : key[i];
    if (a != b) return false;
  }
  return text.size() == key.size() || text[key.size()] == ' ' || text[key.size()] == ':';
}

namespace {

bool ParseHex32(std::string_view text, uint32_t& value) {
  if (text.size() != 8) return false;
  value = 0;
  for (char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    value = value << 4 | digit;
  }
  return true;
}

// The size after a record-file step in an intent's text: "convert USERS.DAT
// 14592 -> 15312" gives 15312.
bool IntentSizeAfter(std::string_view text, std::string_view key, int64_t& size) {
  constexpr std::string_view kArrow = " -> ";
  const std::string_view rest = text.substr(key.size());
  const size_t arrow = rest.find(kArrow);
  int64_t before = 0;
  return rest.size() > 1 && rest[0] == ' ' && arrow != std::string_view::npos &&
         ParseNumber(rest.substr(1, arrow - 1), 10, before) &&
         ParseNumber(rest.substr(arrow + kArrow.size()), 10, size);
}

// The size and checksum in a done line's text: "convert USERS.DAT 15312
// bytes, CRC-32C 5d1c3a0f".
bool DoneSizeAndChecksum(std::string_view text, std::string_view key, int64_t& size,
                         uint32_t& checksum) {
  const std::string_view rest = text.substr(key.size());
  const size_t words = rest.find(kBytesChecksum);
  return rest.size() > 1 && rest[0] == ' ' && words != std::string_view::npos &&
         ParseNumber(rest.substr(1, words - 1), 10, size) &&
         ParseHex32(rest.substr(words + kBytesChecksum.size()), checksum);
}

}  // namespace

std::string RecordFileDoneLine(std::string_view key, int64_t size, uint32_t checksum) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(checksum));
  std::string line(kDonePrefix);
  line.append(key).append(" ").append(std::to_string(size)).append(kBytesChecksum).append(hex);
  return line;
}

RecordedFile RecordedFileAfter(const ConversionRecord& record, std::string_view key) {
  RecordedFile file;
  // The step's last done line decides: a done line without the size (an
  // older record, a file found done or left) falls back on the intent.
  for (auto it = record.done.rbegin(); it != record.done.rend(); ++it) {
    if (!LineNamesStep(*it, key)) continue;
    int64_t size = 0;
    uint32_t checksum = 0;
    if (DoneSizeAndChecksum(*it, key, size, checksum)) {
      file.size_known = true;
      file.size_after = size;
      file.checksum_known = true;
      file.checksum = checksum;
      return file;
    }
    break;
  }
  for (auto it = record.intents.rbegin(); it != record.intents.rend(); ++it) {
    if (!LineNamesStep(*it, key)) continue;
    int64_t size = 0;
    file.size_known = IntentSizeAfter(*it, key, size);
    if (file.size_known) file.size_after = size;
    return file;
  }
  return file;
}
