// make_game: writes a game directory of the 0.07 or the 0.08 beta 3 release,
// with record files in that release's layouts and, on request, its text side
// files. The content is deterministic for a given seed: names and short texts
// in the string fields (proper length bytes, zeros after the characters),
// random values everywhere else.
//
//   make_game 07 DIR [--users N | --users-bytes B] [--npcs N] [--objects N]
//                    [--seed S] [--side-files] [--mil N]
//   make_game b3 DIR [--users N | --users-bytes B] [--npcs N] [--seed S]
//                    [--side-files]

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "object07.h"
#include "player07.h"
#include "playerb3.h"
#include "record_layout.h"

namespace {

// Printed by main after any complaint from ParseOptions; fputs can take data() because the view
// covers a whole string literal, which ends in a NUL.
constexpr std::string_view kUsage =
    "usage: make_game 07 DIR [--users N | --users-bytes B] [--npcs N] [--objects N]\n"
    "                        [--seed S] [--side-files] [--mil N]\n"
    "       make_game b3 DIR [--users N | --users-bytes B] [--npcs N] [--seed S]\n"
    "                        [--side-files]\n"
    "Writes USERS.DAT and NPCS.DAT (and OBJECTS.DAT for 07) in the release's old\n"
    "layout; DIR is created if missing. Defaults: 12 users, 25 NPCs, 40 objects,\n"
    "seed 1. --users-bytes B makes USERS.DAT at least B bytes (whole records).\n"
    "--side-files adds the release's text files (07: NEWS.TXT, YNEWS.TXT, FAME.TXT,\n"
    "comments.txt and 5 PLAYERn.MIL files; b3: comments.txt). --mil N writes\n"
    "PLAYER1.MIL to PLAYERN.MIL (07 only).\n";

// Filled by ParseOptions; the defaults here are the ones the usage text promises. MakeGame reads
// users only when users_bytes_given is false.
struct Options {
  bool release07 = true;
  std::filesystem::path dir;
  uint64_t users = 12;
  bool users_bytes_given = false;
  uint64_t users_bytes = 0;
  uint64_t npcs = 25;
  uint64_t objects = 40;
  uint64_t seed = 1;
  bool side_files = false;
  int64_t mil_files = -1;  // -1: 5 with --side-files, none without
};

// --- Deterministic random numbers (splitmix64) ---------------------------------

uint64_t NextRandom(uint64_t& state) {
  // The state moves on by a fixed step on every call, so a given seed always replays the same
  // sequence; the two multiply-and-shift rounds spread that counter into the returned value.
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uses the remainder of one 64-bit draw, so n must not be zero; every caller passes a constant or
// a size of at least one.
uint32_t RandomBelow(uint64_t& state, uint32_t n) {
  return static_cast<uint32_t>(NextRandom(state) % n);
}

// --- Field content ---------------------------------------------------------------

constexpr std::string_view kFirstNames[] = {
    "Aldric", "Brenna", "Cedric", "Dalia", "Edwin",  "Fenna", "Garrick", "Helka",
    "Ivor",   "Jessa",  "Kael",   "Lyra",  "Morgan", "Nessa", "Orrin",   "Petra",
};
constexpr std::string_view kLastNames[] = {
    "Stormwind",  "Ashford",  "Blackwood",  "Ironhand", "Greymane",    "Thornbury",
    "Silverleaf", "Oakheart", "Duskwalker", "Fairwind", "Stonebridge", "Redmoor",
};
constexpr std::string_view kCreatures[] = {
    "Goblin", "Troll", "Orc", "Wolf", "Bandit", "Skeleton", "Wraith", "Ogre", "Spider", "Drake",
};
constexpr std::string_view kTitles[] = {
    "Chief", "Scout", "Guard", "Shaman", "Lord", "Thief", "Hunter", "Elder",
};
constexpr std::string_view kWords[] = {
    "the",   "old",  "sword", "of",    "a",     "dark",   "forest", "shield", "gold",
    "ring",  "cave", "north", "road",  "magic", "potion", "silver", "dragon", "king",
    "gate",  "iron", "helm",  "fire",  "storm", "lost",   "tower",  "river",  "inn",
    "quest", "rune", "blade", "stone", "moon",  "ale",    "cloak",  "bow",    "hall",
};

// One draw picks the entry. The list must not be empty, and none of the lists above is.
std::string_view Pick(uint64_t& state, std::span<const std::string_view> list) {
  return list[RandomBelow(state, static_cast<uint32_t>(list.size()))];
}

// Which kind of text a string field gets.
enum class TextKind { kPlayerName, kNpcName, kWords };

// Appends text to a string field, as much as its maximum leaves room for.
void AppendText(uint8_t* field, size_t max_length, std::string_view text) {
  // field[0] is the length so far and the characters start at field[1]. The count is cut to the
  // room left, so with max_length 10 and "Aldric " (7) already in, appending "Stormwind" copies
  // only "Sto" and the length becomes 10.
  size_t length = field[0];
  size_t count = std::min(text.size(), max_length - length);
  std::memcpy(field + 1 + length, text.data(), count);
  field[0] = static_cast<uint8_t>(length + count);
}

// A string field holding a name or a few words: a proper length byte, the
// characters, zeros after them.
void PutText(uint8_t* field, size_t field_size, TextKind kind, uint64_t& state) {
  // The first byte of the field is the length, so one byte fewer is left for characters.
  const size_t max_length = field_size - 1;
  // Zeroing the whole field makes the length start at 0, which AppendText builds on, and leaves
  // zeros after the characters.
  std::memset(field, 0, field_size);
  switch (kind) {
    case TextKind::kPlayerName:
      AppendText(field, max_length, Pick(state, kFirstNames));
      AppendText(field, max_length, " ");
      AppendText(field, max_length, Pick(state, kLastNames));
      break;
    case TextKind::kNpcName:
      AppendText(field, max_length, Pick(state, kCreatures));
      AppendText(field, max_length, " ");
      AppendText(field, max_length, Pick(state, kTitles));
      break;
    case TextKind::kWords: {
      // The target is 0 to max_length, so some fields stay empty. Words are added until the length
      // reaches the target and may pass it, up to max_length. With a target of 5, "the" gives 3,
      // then " sword" gives 9, and the loop stops.
      size_t target = RandomBelow(state, static_cast<uint32_t>(max_length) + 1);
      while (field[0] < target) {
        if (field[0] != 0) AppendText(field, max_length, " ");
        AppendText(field, max_length, Pick(state, kWords));
      }
      break;
    }
  }
}

// One record of the given layout. The first string is the record's name.
void FillRecord(std::span<const Field> layout, TextKind name_kind, uint64_t& state,
                uint8_t* record) {
  // Only the first string field, in the layout's order, gets name_kind; every later string field
  // gets words.
  bool named = false;
  for (const Field& field : layout) {
    // Offsets are relative to the start of the record, so the same layout serves each slot of the
    // write buffer.
    uint8_t* bytes = record + field.offset;
    switch (field.kind) {
      case FieldKind::kString:
        PutText(bytes, field.size, named ? TextKind::kWords : name_kind, state);
        named = true;
        break;
      case FieldKind::kBoolean:
        // Booleans are always 0 or 1.
        bytes[0] = static_cast<uint8_t>(RandomBelow(state, 2));
        break;
      // The condition is evaluated before either branch, so each 16-bit field takes exactly two
      // draws. One draw in four picks a full value cut to 16 bits; otherwise the value is 0 to 9.
      case FieldKind::kInt16:
        // Small counts most of the time, any value now and then.
        Put16(bytes, static_cast<uint16_t>(RandomBelow(state, 4) == 0 ? NextRandom(state)
                                                                      : RandomBelow(state, 10)));
        break;
      // Same scheme as the 16-bit case, with small values from 0 to 99999.
      case FieldKind::kInt32:
        Put32(bytes,
              static_cast<uint32_t>(RandomBelow(state, 4) == 0 ? NextRandom(state)
                                                               : RandomBelow(state, 100000)));
        break;
      // These kinds get raw bytes, one draw per byte, field.size bytes in all.
      case FieldKind::kByte:
      case FieldKind::kByteArray:
      case FieldKind::kInt16Array:
      case FieldKind::kOpaque:
        for (uint16_t i = 0; i < field.size; ++i)
          bytes[i] = static_cast<uint8_t>(NextRandom(state));
        break;
    }
  }
}

// --- Files -------------------------------------------------------------------------

bool Fail(const std::filesystem::path& path, std::string_view what) {
  // Prints errno's text, so it must be called right after the failing call. It returns false so
  // callers can write "return Fail(...)".
  std::fprintf(stderr, "make_game: %s: %.*s: %s\n", path.c_str(), static_cast<int>(what.size()),
               what.data(), std::strerror(errno));
  return false;
}

bool WriteAll(std::FILE* file, const std::filesystem::path& path, const void* data, size_t size) {
  // A short fwrite counts as a failure. A size of 0 writes nothing and succeeds.
  if (size != 0 && std::fwrite(data, 1, size, file) != size) return Fail(path, "write");
  return true;
}

// Writes count records of the layout, a few megabytes per write.
bool WriteRecordFile(const std::filesystem::path& path, std::span<const Field> layout,
                     size_t record_size, uint64_t count, TextKind name_kind, uint64_t seed) {
  // "wb" truncates a file that is already there.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return Fail(path, "create");
  // 4 MiB. A 1000-byte record gives 4194 records per write, 4,194,000 bytes.
  constexpr size_t kBufferBytes = 4 << 20;
  const size_t records_per_write = kBufferBytes / record_size;
  std::vector<uint8_t> buffer(records_per_write * record_size);
  // A single state runs across all batches, so the batch size never changes the bytes written.
  uint64_t state = seed;
  bool ok = true;
  for (uint64_t done = 0; ok && done < count;) {
    // Only the last batch can be shorter: 10000 records of 1000 bytes go out as 4194, 4194 and
    // 1612.
    size_t batch = static_cast<size_t>(std::min<uint64_t>(records_per_write, count - done));
    for (size_t i = 0; i < batch; ++i) {
      FillRecord(layout, name_kind, state, buffer.data() + i * record_size);
    }
    ok = WriteAll(file, path, buffer.data(), batch * record_size);
    done += batch;
  }
  // The file is closed even after a failed write. A close error is reported only when the writes
  // went well, so the first message stands.
  if (std::fclose(file) != 0 && ok) ok = Fail(path, "close");
  return ok;
}

// Empty text gives an empty file, because WriteAll skips the write.
bool WriteTextFile(const std::filesystem::path& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return Fail(path, "create");
  bool ok = WriteAll(file, path, text.data(), text.size());
  if (std::fclose(file) != 0 && ok) ok = Fail(path, "close");
  return ok;
}

// A heading and a few lines of words, with DOS line ends.
std::string MakeLines(uint64_t& state, std::string_view heading, int lines) {
  // Each line after the heading is a first name followed by 3 to 10 words.
  std::string text = std::string(heading) + "\r\n";
  for (int i = 0; i < lines; ++i) {
    text += Pick(state, kFirstNames);
    for (uint32_t words = 3 + RandomBelow(state, 8); words > 0; --words) {
      text += ' ';
      text += Pick(state, kWords);
    }
    text += "\r\n";
  }
  return text;
}

bool WriteSideFiles07(const Options& options, uint64_t& state) {
  // The && chain stops at the first failure and leaves the later files unwritten. All four files
  // draw from one state, so each file's text depends on the files written before it.
  return WriteTextFile(options.dir / "NEWS.TXT", MakeLines(state, "Today's news", 6)) &&
         WriteTextFile(options.dir / "YNEWS.TXT", MakeLines(state, "Yesterday's news", 6)) &&
         WriteTextFile(options.dir / "FAME.TXT", MakeLines(state, "Hall of fame", 10)) &&
         WriteTextFile(options.dir / "comments.txt", MakeLines(state, "Comments", 4));
}

// Writes PLAYER1.MIL to PLAYERcount.MIL. A count of 0 writes nothing and returns true.
bool WriteMilFiles(const Options& options, uint64_t count, uint64_t& state) {
  for (uint64_t i = 1; i <= count; ++i) {
    std::string name = "PLAYER" + std::to_string(i) + ".MIL";
    if (!WriteTextFile(options.dir / name, MakeLines(state, "Mail", 3))) return false;
  }
  return true;
}

// --- Command line --------------------------------------------------------------------

bool ParseNumber(std::string_view text, uint64_t& value) {
  // At most 19 digits keeps value * 10 + digit within 64 bits. Signs, spaces and empty text are
  // refused.
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// Reads the command line into options; on a mistake, says what it is and
// returns false.
bool ParseOptions(int argc, char** argv, Options& options) {
  // Prints the message followed by the offending item and returns false, which ParseOptions
  // returns at once; main then prints the usage.
  auto complain = [](std::string_view what, std::string_view item) {
    std::fprintf(stderr, "make_game: %.*s%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(item.size()), item.data());
    return false;
  };
  // argv[1] is the release and argv[2] the directory; options start at argv[3].
  if (argc < 3) return complain("a release and a directory are needed", "");
  std::string_view release = argv[1];
  if (release != "07" && release != "b3") return complain("unknown release: ", release);
  options.release07 = release == "07";
  options.dir = argv[2];
  bool users_given = false;
  // Every option except --side-files consumes the next argument, and that argument is checked as a
  // number before the option name is. So an unknown option followed by text is reported as "not a
  // number", and one at the very end as "a number must follow". When an option is repeated, the
  // last value wins.
  for (int i = 3; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "--side-files") {
      options.side_files = true;
      continue;
    }
    if (i + 1 >= argc) return complain("a number must follow ", option);
    uint64_t value = 0;
    if (!ParseNumber(argv[i + 1], value)) return complain("not a number: ", argv[i + 1]);
    ++i;
    if (option == "--users") {
      options.users = value;
      users_given = true;
    } else if (option == "--users-bytes") {
      options.users_bytes = value;
      options.users_bytes_given = true;
    } else if (option == "--npcs") {
      options.npcs = value;
    } else if (option == "--objects" && options.release07) {
      options.objects = value;
    } else if (option == "--seed") {
      options.seed = value;
    } else if (option == "--mil" && options.release07) {
      // Any value given here, 0 included, replaces the -1 default.
      options.mil_files = static_cast<int64_t>(value);
    } else {
      return complain("unknown option for this release: ", option);
    }
  }
  // Checked after the loop, so the order of the two options on the command line does not matter.
  if (users_given && options.users_bytes_given) {
    return complain("--users and --users-bytes exclude each other", "");
  }
  return true;
}

bool MakeGame(const Options& options) {
  std::error_code error;
  // The error_code overload does not throw, and a directory that already exists is accepted.
  // is_directory catches a DIR that exists as something other than a directory.
  std::filesystem::create_directories(options.dir, error);
  if (error || !std::filesystem::is_directory(options.dir)) {
    std::fprintf(stderr, "make_game: %s: cannot create the directory%s%s\n", options.dir.c_str(),
                 error ? ": " : "", error ? error.message().c_str() : "");
    return false;
  }
  // The release picks both the record size and the field layout for USERS.DAT and NPCS.DAT.
  size_t player_size = options.release07 ? kPlayerRec07Size : kPlayerRecB3Size;
  std::span<const Field> player_layout =
      options.release07 ? std::span<const Field>(kPlayerRec07Fields) : kPlayerRecB3Fields;
  // Rounds up to whole records: with 500-byte records, --users-bytes 1200 gives (1200 + 499) / 500
  // = 3 records, 1500 bytes. A byte count of 0 gives an empty file.
  uint64_t users = options.users_bytes_given ? (options.users_bytes + player_size - 1) / player_size
                                             : options.users;
  // Each file has its own stream, so one file's size leaves the others alike.
  uint64_t seed = options.seed * 0x100000001B3ull;
  // NPCS.DAT uses the player layout too, with creature names. If USERS.DAT fails, NPCS.DAT is not
  // written.
  if (!WriteRecordFile(options.dir / "USERS.DAT", player_layout, player_size, users,
                       TextKind::kPlayerName, seed + 1) ||
      !WriteRecordFile(options.dir / "NPCS.DAT", player_layout, player_size, options.npcs,
                       TextKind::kNpcName, seed + 2)) {
    return false;
  }
  // In OBJECTS.DAT the first string field gets words too, because kWords is passed as the name
  // kind.
  if (options.release07 &&
      !WriteRecordFile(options.dir / "OBJECTS.DAT", kObjectRec07Fields, kObjectRec07Size,
                       options.objects, TextKind::kWords, seed + 3)) {
    return false;
  }
  // The side files and the MIL files share this state, so the MIL text changes with whether
  // --side-files was given.
  uint64_t text_state = seed + 4;
  if (options.side_files) {
    bool ok = options.release07 ? WriteSideFiles07(options, text_state)
                                : WriteTextFile(options.dir / "comments.txt",
                                                MakeLines(text_state, "Comments", 4));
    if (!ok) return false;
  }
  // An explicit --mil wins. Otherwise 5 files are written only for 07 with --side-files. For b3
  // the count is always 0, since --mil is refused there.
  uint64_t mil_files = options.mil_files >= 0 ? static_cast<uint64_t>(options.mil_files)
                       : options.side_files && options.release07 ? 5
                                                                 : 0;
  // With a count of 0 this writes nothing and returns true.
  return WriteMilFiles(options, mil_files, text_state);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Exit status 2 means a command-line mistake, 1 a failure while writing the game, and 0 success.
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  return MakeGame(options) ? 0 : 1;
}
