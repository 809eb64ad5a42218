#include "conversion_record.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTornMarker = "Torn: the line above was cut off and is ignored";
// A record is a few hundred bytes; one far larger is no record of ours.
constexpr int64_t kLargestRecord = int64_t{1} << 20;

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

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool PrintableAscii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The whole lines of the record, each without its CR LF; a last line
// without one is left out and reported through torn. A line followed by
// the torn marker is left out too, as is the marker.
std::vector<std::string_view> WholeLines(std::string_view bytes, bool& torn) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find(kLineEnd, start);
    if (end == std::string_view::npos) break;
    const std::string_view line = bytes.substr(start, end - start);
    if (line == kTornMarker) {
      if (!lines.empty()) lines.pop_back();
    } else {
      lines.push_back(line);
    }
    start = end + kLineEnd.size();
  }
  torn = start < bytes.size();
  return lines;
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
    record.kept_folder = std::string(line.substr(kKeepPrefix.size()));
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
  if (lines.empty()) return record;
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

ConversionRecord ReadConversionRecord() {
  ConversionRecord record;
  DosFile file;
  const uint16_t open_code = DosOpenReadOnly(file, kConversionRecordName);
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

std::string ConversionRecordTime() {
  using namespace std::chrono;
  sys_seconds now = floor<seconds>(system_clock::now());
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  int64_t seconds_given = 0;
  if (epoch != nullptr && ParseNumber(epoch, 10, seconds_given)) {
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

uint16_t BeginConversionRecord(const ConversionRecord& record, std::string_view program) {
  std::string text;
  if (record.torn_tail) {
    text += kLineEnd;
    text += kTornMarker;
    text += kLineEnd;
  }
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
  return DosAppendDurably(kConversionRecordName, text);
}

std::string KeepLine(std::string_view folder) {
  return std::string(kKeepPrefix) + std::string(folder);
}

uint16_t BeginUndoRecord(const ConversionRecord& record, std::string_view program) {
  std::string text;
  if (record.torn_tail) {
    text += kLineEnd;
    text += kTornMarker;
    text += kLineEnd;
  }
  text += kUndoBegunPrefix;
  text += program;
  text += ' ';
  text += ConverterVersion();
  text += ' ';
  text += ConversionRecordTime();
  text += kLineEnd;
  return DosAppendDurably(kConversionRecordName, text);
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
  if (!StartsWith(text, key)) return false;
  return text.size() == key.size() || text[key.size()] == ' ' || text[key.size()] == ':';
}
