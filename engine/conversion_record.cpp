#include "conversion_record.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

#include "plain_text.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTornMarker = "Torn: the line above was cut off and is ignored";
// A record is a few hundred bytes; one far larger is no record of ours.
constexpr int64_t kLargestRecord = int64_t{1} << 20;
// The last moment a four-digit year holds: 9999-12-31T23:59:59Z. A
// SOURCE_DATE_EPOCH past it (or one that is not a number of seconds) is
// ignored and the clock is read.
constexpr int64_t kLatestRecordTime = 253402300799;

constexpr std::string_view kConversionPrefix = "Conversion: ";
constexpr std::string_view kProgramPrefix = "Program: ";
constexpr std::string_view kStartedPrefix = "Started: ";
constexpr std::string_view kIntentPrefix = "Intent: ";
constexpr std::string_view kDonePrefix = "Done: ";
constexpr std::string_view kKeptPrefix = "Kept: ";
constexpr std::string_view kOwnerPrefix = "Owner not kept: ";
constexpr std::string_view kNotePrefix = "Note: ";
constexpr std::string_view kFinishedPrefix = "Finished: ";
constexpr std::string_view kKeepPrefix = "Keep: ";
constexpr std::string_view kUndoBegunPrefix = "Undo begun: ";
constexpr std::string_view kUndoIntentPrefix = "Undo intent: ";
constexpr std::string_view kUndoDonePrefix = "Undo done: ";
constexpr std::string_view kUndonePrefix = "Undone: ";
constexpr std::string_view kWanted = " wanted ";
constexpr std::string_view kBytesChecksum = " bytes, CRC-32C ";
constexpr std::string_view kConverted = "; converted ";
constexpr std::string_view kKeptAs = " as ";
constexpr std::string_view kLeftRemark = " (left: in the 0.08 format already)";
constexpr std::string_view kFoundDoneRemark = " (found done)";
constexpr std::string_view kPutInPlaceRemark = " (put in place)";
constexpr std::string_view kAclWord = "; acl ";
constexpr std::string_view kAttributeWord = "; xattr ";
constexpr std::string_view kNoAttributeWord = "; no xattr ";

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

// A number as the programs write it: decimal (or octal, base 8) digits, no
// sign, no leading zero but for 0 itself where `plain` asks for that.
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

bool ParsePlainNumber(std::string_view text, int64_t& value) {
  return ParseNumber(text, 10, value) && (text.size() == 1 || text[0] != '0');
}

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

std::string Hex32(uint32_t value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(value));
  return hex;
}

// A name of the game directory as the record writes it: DOS name
// characters, no space, no directory part. A pattern may hold a '*'.
bool PlainName(std::string_view name, bool pattern = false) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [pattern](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '~' || c == '$' || c == '!' || (pattern && c == '*');
  });
}

// A folder of the game directory named as DOS names one: one to eight
// letters, digits or underscores. The Keep line names no other (no path, no
// "..", no drive): an undo takes files out of the folder it names.
bool PlainFolderName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// "N bytes, CRC-32C hhhhhhhh"
bool ParseSizeAndChecksum(std::string_view text, int64_t& size, uint32_t& checksum) {
  const size_t words = text.find(kBytesChecksum);
  return words != std::string_view::npos && ParsePlainNumber(text.substr(0, words), size) &&
         ParseHex32(text.substr(words + kBytesChecksum.size()), checksum);
}

std::string SizeAndChecksum(int64_t size, uint32_t checksum) {
  return std::to_string(size) + std::string(kBytesChecksum) + Hex32(checksum);
}

// Splits off the first word (up to a space, or to the end).
std::string_view FirstWord(std::string_view& rest) {
  const size_t space = rest.find(' ');
  const std::string_view word = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  return word;
}

// A step's line after "Intent: " or "Done: ". One parser for both, so that
// every reader sees a hand-edited line alike; false when it is not a line
// the programs write.
bool ParseStepLine(std::string_view text, bool intent, RecordedStep& step) {
  std::string_view rest = text;
  const std::string_view verb = FirstWord(rest);
  if (verb == "convert") {
    const std::string_view name = FirstWord(rest);
    if (!PlainName(name)) return false;
    step.key = "convert " + std::string(name);
    if (rest.empty()) return true;  // an older record's line
    if (intent) {
      const size_t arrow = rest.find(" -> ");
      step.sizes_known = arrow != std::string_view::npos &&
                         ParsePlainNumber(rest.substr(0, arrow), step.size_before) &&
                         ParsePlainNumber(rest.substr(arrow + 4), step.size_after);
      return step.sizes_known;
    }
    const std::string remark = " " + std::string(rest);
    if (remark == kLeftRemark) {
      step.left = true;
      return true;
    }
    if (remark == kFoundDoneRemark || remark == kPutInPlaceRemark) return true;
    step.checksum_known = ParseSizeAndChecksum(rest, step.size, step.checksum);
    return step.checksum_known;
  }
  if (verb == "rename") {
    const std::string_view from = FirstWord(rest);
    const std::string_view to = FirstWord(rest);
    if (!PlainName(from) || !PlainName(to) || !rest.empty()) return false;
    step.key = "rename " + std::string(from) + " " + std::string(to);
    return true;
  }
  if (verb == "delete") {
    std::string_view pattern = FirstWord(rest);
    const bool listed = intent && pattern.ends_with(':');
    if (listed) pattern.remove_suffix(1);
    if (!PlainName(pattern, true)) return false;
    step.key = "delete " + std::string(pattern);
    if (!listed) return rest.empty();
    while (!rest.empty()) {
      const std::string_view name = FirstWord(rest);
      if (!PlainName(name)) return false;
      step.names.emplace_back(name);
    }
    return true;
  }
  return false;
}

// "USERS.DAT as OLD07/USERS.DAT 14592 bytes, CRC-32C 0a1b2c3d[; converted
// 15312 bytes, CRC-32C 5d1c3a0f]": the kept path lies in the conversion's
// folder, one or two plain names below it.
bool ParseKept(std::string_view text, std::string_view folder, KeptFile& file) {
  const size_t as = text.find(kKeptAs);
  if (folder.empty() || as == std::string_view::npos) return false;
  file.original = std::string(text.substr(0, as));
  std::string_view rest = text.substr(as + kKeptAs.size());
  const std::string_view path = FirstWord(rest);
  file.kept = std::string(path);
  const size_t converted = rest.find(kConverted);
  if (converted != std::string_view::npos) {
    file.converted_known = ParseSizeAndChecksum(rest.substr(converted + kConverted.size()),
                                                file.converted_size, file.converted_checksum);
    if (!file.converted_known) return false;
    rest = rest.substr(0, converted);
  }
  if (!PlainName(file.original) || !ParseSizeAndChecksum(rest, file.size, file.checksum)) {
    return false;
  }
  if (!StartsWith(path, folder) || path.size() <= folder.size() || path[folder.size()] != '/') {
    return false;
  }
  std::string_view inside = path.substr(folder.size() + 1);
  const size_t slash = inside.find('/');
  if (slash != std::string_view::npos) {
    if (!PlainFolderName(inside.substr(0, slash))) return false;
    inside = inside.substr(slash + 1);
  }
  return PlainName(inside) && SameKey(inside, file.original);
}

bool HexBytes(std::string_view hex, std::string& bytes) {
  if (hex.size() < 4 || hex.size() % 2 != 0 || !StartsWith(hex, "0x")) return false;
  bytes.clear();
  for (size_t i = 2; i < hex.size(); i += 2) {
    int64_t byte = 0;
    const std::string pair(hex.substr(i, 2));
    if (!std::all_of(pair.begin(), pair.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
      return false;
    }
    byte = std::stoll(pair, nullptr, 16);
    bytes += static_cast<char>(byte);
  }
  return true;
}

// An ACL as setfacl writes it: entries "u::rwx", "u:1000:r--", "g::", "g:N:",
// "m::", "o::", each with three permission places, joined by commas.
bool AclText(std::string_view acl) {
  if (acl.empty()) return false;
  while (!acl.empty()) {
    const size_t comma = acl.find(',');
    const std::string_view entry = acl.substr(0, comma);
    acl = comma == std::string_view::npos ? std::string_view() : acl.substr(comma + 1);
    if (comma != std::string_view::npos && acl.empty()) return false;
    if (entry.size() < 6 || entry[1] != ':' ||
        std::string_view("ugmo").find(entry[0]) == std::string_view::npos) {
      return false;
    }
    const size_t second = entry.find(':', 2);
    if (second == std::string_view::npos || entry.size() != second + 4) return false;
    const std::string_view id = entry.substr(2, second - 2);
    int64_t number = 0;
    if (!id.empty() && ((entry[0] != 'u' && entry[0] != 'g') || !ParsePlainNumber(id, number))) {
      return false;
    }
    const std::string_view bits = entry.substr(second + 1);
    if ((bits[0] != 'r' && bits[0] != '-') || (bits[1] != 'w' && bits[1] != '-') ||
        (bits[2] != 'x' && bits[2] != '-')) {
      return false;
    }
  }
  return true;
}

// An extended attribute's name: a namespace and a name of letters, digits,
// dots, dashes and underscores ("user.origin").
bool AttributeName(std::string_view name) {
  const size_t dot = name.find('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size() && name.size() <= 255 &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
         });
}

// The record files of either program, the only files an owner line may
// name.
bool RecordFileName(std::string_view name) {
  return SameKey(name, "USERS.DAT") || SameKey(name, "NPCS.DAT") || SameKey(name, "OBJECTS.DAT");
}

// "USERS.DAT wanted 1000:100 0640[; acl ACL][; xattr NAME 0xHEX][; no xattr
// NAME]", exactly as OwnerNotKeptLine writes it: the facts are read, then
// the line is written again and must come out the same.
bool ParseOwner(std::string_view text, RecordedOwner& owner) {
  const size_t wanted = text.find(kWanted);
  if (wanted == std::string_view::npos) return false;
  owner.file = std::string(text.substr(0, wanted));
  std::string_view rest = text.substr(wanted + kWanted.size());
  const size_t end = std::min(rest.find(';'), rest.size());
  std::string_view ids = rest.substr(0, end);
  rest = rest.substr(end);
  const size_t colon = ids.find(':');
  const size_t space = ids.find(' ');
  int64_t mode = 0;
  if (colon == std::string_view::npos || space == std::string_view::npos || space < colon ||
      !ParsePlainNumber(ids.substr(0, colon), owner.wanted.owner) ||
      !ParsePlainNumber(ids.substr(colon + 1, space - colon - 1), owner.wanted.group) ||
      ids.size() - space - 1 != 4 || !ParseNumber(ids.substr(space + 1), 8, mode) ||
      !RecordFileName(owner.file)) {
    return false;
  }
  owner.wanted.mode = static_cast<uint32_t>(mode);
  owner.wanted.known = true;
  while (!rest.empty()) {
    if (StartsWith(rest, kAclWord) && owner.acl.empty() && owner.attributes.empty()) {
      rest = rest.substr(kAclWord.size());
      const size_t next = std::min(rest.find(';'), rest.size());
      owner.acl = std::string(rest.substr(0, next));
      if (!AclText(owner.acl)) return false;
      rest = rest.substr(next);
    } else if (StartsWith(rest, kNoAttributeWord)) {
      rest = rest.substr(kNoAttributeWord.size());
      const size_t next = std::min(rest.find(';'), rest.size());
      LostAttribute attribute{std::string(rest.substr(0, next)), true, ""};
      if (!AttributeName(attribute.name)) return false;
      owner.attributes.push_back(std::move(attribute));
      rest = rest.substr(next);
    } else if (StartsWith(rest, kAttributeWord)) {
      rest = rest.substr(kAttributeWord.size());
      const size_t next = std::min(rest.find(';'), rest.size());
      std::string_view part = rest.substr(0, next);
      rest = rest.substr(next);
      LostAttribute attribute;
      attribute.name = std::string(FirstWord(part));
      if (!AttributeName(attribute.name) || (!part.empty() && !HexBytes(part, attribute.value))) {
        return false;
      }
      owner.attributes.push_back(std::move(attribute));
    } else {
      return false;
    }
  }
  // Character by character what the program would write: no other spelling
  // of the same facts (leading zeros, upper-case hex, spaces) gets through.
  return OwnerNotKeptLine(owner) == std::string(kOwnerPrefix) + std::string(text);
}

template <typename T, typename Same>
void KeepLast(std::vector<T>& list, T item, Same same) {
  for (T& known : list) {
    if (same(known, item)) {
      known = std::move(item);
      return;
    }
  }
  list.push_back(std::move(item));
}

// The conversion a Program line of an older record goes on with: the last
// one, when it is the program's own and not undone.
bool GoesOnWithLast(const ConversionRecord& record, std::string_view program) {
  return !record.conversions.empty() && record.conversions.back().program == program &&
         !record.conversions.back().undone;
}

// The conversion an undo's lines belong to: the latest one not undone.
Conversion* LatestNotUndone(ConversionRecord& record) {
  for (auto it = record.conversions.rbegin(); it != record.conversions.rend(); ++it) {
    if (!it->undone) return &*it;
  }
  return nullptr;
}

// "convert07 0.8.0": the program and its version.
bool ParseProgram(std::string_view rest, std::string& program, std::string& version) {
  const size_t space = rest.find(' ');
  if (space == std::string_view::npos || space == 0 || space + 1 == rest.size()) return false;
  program = std::string(rest.substr(0, space));
  version = std::string(rest.substr(space + 1));
  return true;
}

// The undo's lines; false when not understood.
bool TakeUndoLine(std::string_view line, ConversionRecord& record) {
  Conversion* undone = LatestNotUndone(record);
  if (undone == nullptr) return false;
  if (StartsWith(line, kUndoBegunPrefix)) {
    undone->undo_begun = true;
  } else if (!undone->undo_begun) {
    return false;  // every undo line follows its begun line
  } else if (StartsWith(line, kUndoIntentPrefix)) {
    undone->undo_intents.emplace_back(line.substr(kUndoIntentPrefix.size()));
  } else if (StartsWith(line, kUndoDonePrefix)) {
    undone->undo_done.emplace_back(line.substr(kUndoDonePrefix.size()));
  } else {
    undone->undone = true;  // Undone
  }
  return true;
}

// One line after the heading; false when it is not understood.
bool TakeLine(std::string_view line, ConversionRecord& record) {
  if (line.empty()) return true;
  const bool begins = StartsWith(line, kConversionPrefix);
  if (begins || StartsWith(line, kProgramPrefix)) {
    std::string program;
    std::string version;
    if (!ParseProgram(line.substr(begins ? kConversionPrefix.size() : kProgramPrefix.size()),
                      program, version)) {
      return false;
    }
    if (begins || !GoesOnWithLast(record, program)) {
      record.conversions.emplace_back();
      record.conversions.back().program = program;
    }
    Conversion& conversion = record.conversions.back();
    conversion.version = version;
    conversion.state = RecordState::kPartWay;
    return true;
  }
  if (StartsWith(line, kUndoBegunPrefix) || StartsWith(line, kUndoIntentPrefix) ||
      StartsWith(line, kUndoDonePrefix) || StartsWith(line, kUndonePrefix)) {
    return TakeUndoLine(line, record);
  }
  if (record.conversions.empty()) return false;  // every entry follows a Program line
  Conversion& conversion = record.conversions.back();
  if (conversion.undo_begun) return false;  // an undo's lines end a conversion
  if (StartsWith(line, kStartedPrefix)) {
    if (conversion.started.empty())
      conversion.started = std::string(line.substr(kStartedPrefix.size()));
  } else if (StartsWith(line, kIntentPrefix) || StartsWith(line, kDonePrefix)) {
    const bool intent = StartsWith(line, kIntentPrefix);
    RecordedStep step;
    if (!ParseStepLine(line.substr(intent ? kIntentPrefix.size() : kDonePrefix.size()), intent,
                       step)) {
      return false;
    }
    (intent ? conversion.intents : conversion.done).push_back(std::move(step));
  } else if (StartsWith(line, kKeptPrefix)) {
    KeptFile file;
    if (!ParseKept(line.substr(kKeptPrefix.size()), conversion.kept_folder, file)) return false;
    conversion.kept.push_back(std::move(file));
  } else if (StartsWith(line, kOwnerPrefix)) {
    RecordedOwner owner;
    if (!ParseOwner(line.substr(kOwnerPrefix.size()), owner)) return false;
    KeepLast(conversion.owners, std::move(owner),
             [](const RecordedOwner& a, const RecordedOwner& b) { return a.file == b.file; });
  } else if (StartsWith(line, kKeepPrefix)) {
    const std::string_view folder = line.substr(kKeepPrefix.size());
    if (!PlainFolderName(folder)) return false;
    // One folder for a conversion: a second Keep line may only repeat it.
    if (!conversion.kept_folder.empty() && !SameKey(conversion.kept_folder, folder)) return false;
    conversion.kept_folder = std::string(folder);
  } else if (StartsWith(line, kFinishedPrefix)) {
    conversion.finished = std::string(line.substr(kFinishedPrefix.size()));
    conversion.state = RecordState::kFinished;
  } else if (StartsWith(line, kNotePrefix)) {
    conversion.notes.emplace_back(line.substr(kNotePrefix.size()));
  } else {
    return false;
  }
  return true;
}

// Each kept path's last Kept line, in the order of those lines: in one pass
// whatever their number (a hand-edited record may hold thousands).
void KeepLastOfEach(std::vector<KeptFile>& kept) {
  std::set<std::string> seen;
  std::vector<KeptFile> last;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (seen.insert(UpperCase(it->kept)).second) last.push_back(std::move(*it));
  }
  kept.assign(std::make_move_iterator(last.rbegin()), std::make_move_iterator(last.rend()));
}

// The record's state and current conversion, from its conversions.
void SetCurrent(ConversionRecord& record) {
  record.current = -1;
  for (size_t i = record.conversions.size(); i-- > 0;) {
    if (!record.conversions[i].undone) {
      record.current = static_cast<int>(i);
      break;
    }
  }
  if (record.current >= 0) {
    record.state = record.conversions[static_cast<size_t>(record.current)].state;
    return;
  }
  record.undone = !record.conversions.empty();
  // A heading alone is a record begun; one whose conversions are all undone
  // is none.
  record.state = record.undone ? RecordState::kNone : RecordState::kPartWay;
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
  record.has_lines = true;
  for (Conversion& conversion : record.conversions) KeepLastOfEach(conversion.kept);
  SetCurrent(record);
  return record;
}

const Conversion& ConversionRecord::Current() const {
  static const Conversion kNoConversion;
  return current < 0 ? kNoConversion : conversions[static_cast<size_t>(current)];
}

namespace {

// Where the record's appends are refused (FUSE FAT), the record is written
// anew under this name and put in CONVERT.LOG's place (DosAppendDurablyOrRewrite).
// FAT makes that replacement two steps, the old record's removal and the
// rename: a cut between them leaves the whole record under this name alone.
constexpr std::string_view kRecordReplacementName = "CONVERT.TMP";

ConversionRecord ReadRecordNamed(std::string_view name,
                                 const DosDirectorySnapshot* directory = nullptr) {
  ConversionRecord record;
  DosFile file;
  const DosResult open_code = DosOpenReadOnly(file, name, directory);
  if (open_code == kDosFileNotFound || open_code == kDosPathNotFound) return record;
  int64_t size = 0;
  DosResult code = open_code;
  if (code == kDosOk) code = DosFileSize(file, size);
  std::string bytes;
  if (code == kDosOk && size > kLargestRecord) {
    record.state = RecordState::kDamaged;
    record.damaged_line = 1;
    return record;
  }
  if (code == kDosOk) {
    bytes.resize(static_cast<size_t>(size));
    code = DosReadAt(file, 0, bytes.data(), bytes.size());
  }
  if (code != kDosOk) {
    record.state = RecordState::kUnreadable;
    record.open_code = code;
    return record;
  }
  return ParseConversionRecord(bytes);
}

// A record the programs wrote: whole lines, understood.
bool HoldsARecord(const ConversionRecord& record) {
  return record.has_lines && record.state != RecordState::kDamaged &&
         record.state != RecordState::kUnreadable;
}

bool RecordNameMissing(const DosDirectorySnapshot* directory = nullptr) {
  const DosResult code = DosSearchEntry(kConversionRecordName, directory);
  return code == kDosFileNotFound || code == kDosPathNotFound;
}

// The whole bytes of a regular file of the name; false when it cannot be
// read (or is not there).
bool ReadWhole(std::string_view name, std::string& bytes) {
  DosEntryInfo entry;
  if (DosDescribeEntry(name, entry) != kDosOk || entry.kind != kDosRegularFile) return false;
  DosFile file;
  int64_t size = 0;
  DosResult code = DosOpenReadOnly(file, name);
  if (code == kDosOk) code = DosFileSize(file, size);
  if (code == kDosOk && size > kLargestRecord) return false;
  if (code == kDosOk) {
    bytes.resize(static_cast<size_t>(size));
    code = DosReadAt(file, 0, bytes.data(), bytes.size());
  }
  return code == kDosOk;
}

// A CONVERT.TMP beside the record that holds the record's bytes and more,
// or a part of them: a replacement of the record cut before the old
// record's removal (or while it was written). Its lines past the record's
// bytes were never on disk as far as the run that wrote them knew: the copy
// goes. Anything else of that name is left alone.
DosResult RemoveStaleReplacement() {
  std::string record;
  std::string copy;
  if (!ReadWhole(kRecordReplacementName, copy) || !ReadWhole(kConversionRecordName, record)) {
    return kDosOk;
  }
  const size_t common = std::min(copy.size(), record.size());
  if (copy.compare(0, common, record, 0, common) != 0) return kDosOk;
  DosResult code = DosDelete(kRecordReplacementName);
  if (code == kDosOk) code = DosSyncDirectory(kRecordReplacementName);
  return code;
}

}  // namespace

ConversionRecord ReadConversionRecord(const DosDirectorySnapshot* directory) {
  ConversionRecord record = ReadRecordNamed(kConversionRecordName, directory);
  if (record.state != RecordState::kNone || !RecordNameMissing(directory)) return record;
  ConversionRecord replacement = ReadRecordNamed(kRecordReplacementName, directory);
  return HoldsARecord(replacement) ? replacement : record;
}

DosResult PutReplacedRecordInPlace() {
  if (!RecordNameMissing()) return RemoveStaleReplacement();
  if (!HoldsARecord(ReadRecordNamed(kRecordReplacementName))) return kDosOk;
  DosResult code = DosRename(kRecordReplacementName, kConversionRecordName);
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

DosResult AppendRecordLines(std::span<const std::string> lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += kLineEnd;
  }
  return DosAppendDurablyOrRewrite(kConversionRecordName, text);
}

DosResult AppendRecordLine(std::string_view line) {
  const std::string text(line);
  return AppendRecordLines(std::span<const std::string>(&text, 1));
}

DosResult ConversionRecordWriteCode(const DosDirectorySnapshot* directory) {
  return DosCheckAppend(kConversionRecordName, directory);
}

bool RecordWriteOkOrStore(PendingFileError& errors, const DosResult& code) {
  if (code == kDosOk) return true;
  errors.Store(code, "write of " + std::string(kConversionRecordName));
  return false;
}

namespace {

// Appends a run's or an undo's first lines after the record as it stands: a
// record only under CONVERT.TMP put in place first, and after a cut-off last
// line its marker on a line of its own.
DosResult BeginPartOfRecord(const ConversionRecord& record, std::string_view lines) {
  const DosResult code = PutReplacedRecordInPlace();
  if (code != kDosOk) return code;
  std::string text;
  if (record.torn_tail) {
    text += kLineEnd;
    text += kTornMarker;
    text += kLineEnd;
  }
  text += lines;
  return DosAppendDurablyOrRewrite(kConversionRecordName, text);
}

}  // namespace

DosResult BeginConversionRecord(const ConversionRecord& record, std::string_view program,
                                bool new_conversion) {
  std::string text;
  if (!record.has_lines) {
    text += kConversionRecordHeading;
    text += kLineEnd;
  }
  text += new_conversion ? kConversionPrefix : kProgramPrefix;
  text += program;
  text += ' ';
  text += ConverterVersion();
  text += kLineEnd;
  text += kStartedPrefix;
  text += ConversionRecordTime();
  text += kLineEnd;
  return BeginPartOfRecord(record, text);
}

DosResult BeginUndoRecord(const ConversionRecord& record, std::string_view program) {
  std::string text(kUndoBegunPrefix);
  text += program;
  text += ' ';
  text += ConverterVersion();
  text += ' ';
  text += ConversionRecordTime();
  text += kLineEnd;
  return BeginPartOfRecord(record, text);
}

std::string KeepLine(std::string_view folder) {
  return std::string(kKeepPrefix) + std::string(folder);
}

std::string IntentLine(std::string_view key) {
  return std::string(kIntentPrefix) + std::string(key);
}

std::string RecordFileIntentLine(std::string_view key, int64_t size_before, int64_t size_after) {
  return IntentLine(key) + " " + std::to_string(size_before) + " -> " + std::to_string(size_after);
}

std::string NumberedFilesIntentLine(std::string_view key, const std::vector<std::string>& names) {
  std::string line = IntentLine(key) + ":";
  for (const std::string& name : names) line.append(" ").append(name);
  return line;
}

std::string KeptLine(const KeptFile& file) {
  std::string line = std::string(kKeptPrefix) + file.original + std::string(kKeptAs) + file.kept +
                     " " + SizeAndChecksum(file.size, file.checksum);
  if (file.converted_known) {
    line += kConverted;
    line += SizeAndChecksum(file.converted_size, file.converted_checksum);
  }
  return line;
}

std::string DoneLine(std::string_view key) {
  return std::string(kDonePrefix) + std::string(key);
}

std::string RecordFileDoneLine(std::string_view key, int64_t size, uint32_t checksum) {
  return DoneLine(key) + " " + SizeAndChecksum(size, checksum);
}

std::string LeftDoneLine(std::string_view key) {
  return DoneLine(key) + std::string(kLeftRemark);
}

std::string NoteLine(std::string_view text) {
  return std::string(kNotePrefix) + std::string(text);
}

std::string WayBackNoteLine(std::string_view folder, std::string_view program) {
  return NoteLine("the old files are kept in " + std::string(folder) + "; " + std::string(program) +
                  " --undo puts them back");
}

std::string FinishedLine() {
  return std::string(kFinishedPrefix) + ConversionRecordTime();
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

namespace {

std::string ModeText(uint32_t mode, const char* format) {
  char text[8];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(mode));
  return text;
}

}  // namespace

std::string OwnerNotKeptLine(const RecordedOwner& owner) {
  // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) of a text
  // put before a string made on the spot (" " + HexValue(...)).
  std::string line(kOwnerPrefix);
  line.append(owner.file).append(kWanted);
  line.append(std::to_string(owner.wanted.owner)).append(":");
  line.append(std::to_string(owner.wanted.group)).append(" ");
  line.append(ModeText(owner.wanted.mode, "%04o"));
  if (!owner.acl.empty()) line += std::string(kAclWord) + owner.acl;
  for (const LostAttribute& attribute : owner.attributes) {
    // A name the record cannot hold as a plain word is left out: the run's
    // own screen named it.
    if (!AttributeName(attribute.name)) continue;
    if (attribute.remove) {
      line += std::string(kNoAttributeWord) + attribute.name;
    } else {
      line += std::string(kAttributeWord) + attribute.name;
      if (!attribute.value.empty()) line.append(" ").append(HexValue(attribute.value));
    }
  }
  return line;
}

namespace {

// What a command offered from the record may give a file. The record lies
// in the game directory, whose owner may write lines of their own: a command
// built from its facts is run by the operator, as root. So it never makes a
// file set-uid or set-gid, nor gives it a security or trusted attribute
// (file capabilities): facts that would make a player file a way into root.
// A record file needs none of them; the run's own screen, made from the old
// file itself, still names what it lost.
constexpr uint32_t kOfferedModeBits = 01777;

bool AttributeOffered(const LostAttribute& attribute) {
  return !attribute.name.starts_with("security.") && !attribute.name.starts_with("trusted.");
}

}  // namespace

std::string RepairCommand(const RecordedOwner& owner, std::string_view name) {
  // The program's own spelling of its record files needs no quoting.
  const std::string file(name);
  std::string repair = "chown " + std::to_string(owner.wanted.owner) + ":" +
                       std::to_string(owner.wanted.group) + " " + file + "; chmod " +
                       ModeText(owner.wanted.mode & kOfferedModeBits, "%o") + " " + file;
  if (!owner.acl.empty()) repair += "; setfacl --set " + owner.acl + " " + file;
  for (const LostAttribute& attribute : owner.attributes) {
    if (!AttributeOffered(attribute)) continue;
    if (attribute.remove) {
      repair += "; setfattr -x " + attribute.name + " " + file;
    } else if (attribute.value.empty()) {
      repair += "; setfattr -n " + attribute.name + " " + file;
    } else {
      repair += "; setfattr -n " + attribute.name + " -v " + HexValue(attribute.value) + " " + file;
    }
  }
  return repair;
}

bool OwnerPutRight(const RecordedOwner& owner) {
  DosOwnerAndMode now;
  if (DosDescribeOwnerAndMode(owner.file, now) != kDosOk || !now.known) return true;
  // The bits a command from the record never offers are not asked for.
  return now.owner == owner.wanted.owner && now.group == owner.wanted.group &&
         (now.mode & kOfferedModeBits) == (owner.wanted.mode & kOfferedModeBits);
}

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

const RecordedStep* LastStepLine(const std::vector<RecordedStep>& lines, std::string_view key) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (SameKey(it->key, key)) return &*it;
  }
  return nullptr;
}

bool HoldsStep(const std::vector<RecordedStep>& lines, std::string_view key) {
  return LastStepLine(lines, key) != nullptr;
}

const KeptFile* KeptLineOf(const Conversion& conversion, std::string_view original) {
  for (auto it = conversion.kept.rbegin(); it != conversion.kept.rend(); ++it) {
    if (SameKey(it->original, original)) return &*it;
  }
  return nullptr;
}

RecordedFile RecordedFileAfter(const Conversion& conversion, std::string_view key) {
  RecordedFile file;
  // The step's last done line decides: a done line without the size (an
  // older record, a file found done or left) falls back on the intent.
  const RecordedStep* done = LastStepLine(conversion.done, key);
  if (done != nullptr && done->checksum_known) {
    file.size_known = true;
    file.size_after = done->size;
    file.checksum_known = true;
    file.checksum = done->checksum;
    return file;
  }
  const RecordedStep* intent = LastStepLine(conversion.intents, key);
  if (intent != nullptr && intent->sizes_known) {
    file.size_known = true;
    file.size_after = intent->size_after;
  }
  return file;
}
