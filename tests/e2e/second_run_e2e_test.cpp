// A converted directory shaped like a real one is not converted again when
// the files alone decide: games that keep a fixed number of slots, most of
// them empty, at the slot counts where the converted file's size is also a
// whole number of old records; beta-3 files whose booleans hold odd bytes,
// which the conversion copies as they are. A genuine first run on empty
// slots is never refused; a file whose bytes cannot tell its release is
// refused until the operator names the release with --from, which never
// touches a file the bytes decide.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dir_files.h"
#include "e2e_helpers.h"
#include "programs.h"
#include "pty_screen.h"
#include "scratch.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

PipeRun RunProgram(const Program& program, const std::string& dir,
                   const std::vector<std::string>& args, const std::string& keys) {
  RunOptions options;
  options.program = program.path;
  options.args = args;
  options.dir = dir;
  return RunWithPipes(options, keys);
}

// Appends all-zero records to the file until it holds `slots` records of
// `record_size` bytes.
void PadToSlots(const std::string& path, size_t record_size, size_t slots) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size() % record_size, 0u) << path;
  ASSERT_LE(bytes.size(), slots * record_size) << path;
  bytes.resize(slots * record_size, 0);
  WriteFileBytes(path, bytes);
}

// Writes `value` at `offset` of the record `index`.
void PokeRecord(const std::string& path, size_t record_size, size_t index, size_t offset,
                uint8_t value) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_LT(index * record_size + offset, bytes.size()) << path;
  bytes[index * record_size + offset] = value;
  WriteFileBytes(path, bytes);
}

// A game directory's shape beyond what make_game writes.
struct Shape {
  const char* what;
  const Program* program;
  // Empty slots: the record file's slot count (0: as made).
  size_t users_slots = 0;
  size_t objects_slots = 0;
  // Beta-3 booleans: records of USERS.DAT whose boolean at 144 holds `odd`.
  std::vector<size_t> odd_records = {};
  uint8_t odd = 0;
  uint32_t seed = 1;
};

constexpr size_t kUsers07 = 1216;
constexpr size_t kObjects07 = 890;
constexpr size_t kUsersB3 = 1275;
constexpr size_t kUsers08 = 1276;
constexpr size_t kObjects08 = 892;

// Slot counts whose converted size is also a whole number of records of
// another layout: 304 x 1276 = 319 x 1216, 445 x 892 = 446 x 890,
// 1275 x 1276 = 1276 x 1275.
const Shape kShapes[] = {
    {"0.07, 304 user slots and 445 object slots", &kConvert07, 304, 445},
    {"0.07, 608 user slots and 890 object slots", &kConvert07, 608, 890},
    {"0.07, 912 user slots, another seed", &kConvert07, 912, 0, {}, 0, 5},
    {"beta 3, 304 user slots", &kConvertB3, 304},
    {"beta 3, 1275 user slots", &kConvertB3, 1275},
    {"beta 3, a 2 in one record's boolean", &kConvertB3, 0, 0, {5}, 2},
    {"beta 3, 255 in the first and the last record's boolean", &kConvertB3, 0, 0, {0, 11}, 255},
    {"beta 3, odd booleans and 304 slots", &kConvertB3, 304, 0, {1, 7}, 17, 3},
    {"beta 3, an odd boolean, another seed", &kConvertB3, 0, 0, {3}, 2, 11},
};

class SecondRunTest : public ScratchDirTest {
 protected:
  std::string MakeShaped(const Shape& shape, const std::string& name, bool with_slots) {
    const std::string game = JoinPath(dir, name);
    MakeGame(shape.program->release + " " + game + " --side-files --seed " +
             std::to_string(shape.seed));
    const bool b3 = shape.program == &kConvertB3;
    for (size_t index : shape.odd_records) {
      PokeRecord(JoinPath(game, "USERS.DAT"), kUsersB3, index, 144, shape.odd);
    }
    if (with_slots && shape.users_slots != 0) {
      PadToSlots(JoinPath(game, "USERS.DAT"), b3 ? kUsersB3 : kUsers07, shape.users_slots);
    }
    if (with_slots && shape.objects_slots != 0) {
      PadToSlots(JoinPath(game, "OBJECTS.DAT"), kObjects07, shape.objects_slots);
    }
    return game;
  }
};

// The first run converts every real record as on the same directory without
// empty slots; --check then sees 0.08 everywhere and predicts 0; the second
// run changes nothing at all.
TEST_F(SecondRunTest, ASecondRunChangesNothingOnDirectoriesShapedLikeRealOnes) {
  int number = 0;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.what);
    const Program& program = *shape.program;
    const std::string name = "game" + std::to_string(++number);
    const std::string reference = MakeShaped(shape, name + "-reference", false);
    const std::string game = MakeShaped(shape, name, true);
    ASSERT_EQ(RunProgram(program, reference, {}, program.keys).exit_info.code, 0);
    ASSERT_EQ(RunProgram(program, game, {}, program.keys).exit_info.code, 0);

    for (const RecordFileOf& file : program.record_files) {
      const std::string converted = ContentsOf(game, file.name);
      const std::string clean = ContentsOf(reference, file.name);
      ASSERT_GE(converted.size(), clean.size()) << file.name;
      EXPECT_TRUE(converted.compare(0, clean.size(), clean) == 0) << file.name;
      const size_t new_size = file.kind == RecordKind::kObjects ? kObjects08 : kUsers08;
      EXPECT_EQ(converted.size() % new_size, 0u) << file.name;
    }

    const DirSnapshot after_first = Snapshot(game);
    const PipeRun check = RunProgram(program, game, {"--check"}, "");
    EXPECT_EQ(check.exit_info.code, 0) << check.out;
    EXPECT_THAT(check.out,
                Not(HasSubstr("release " + std::string(ReleaseName(program.converts_from)))));
    const PipeRun second = RunProgram(program, game, {}, program.keys);
    EXPECT_EQ(second.exit_info.code, 0) << second.out;
    EXPECT_EQ(Snapshot(game), after_first);
  }
}

// Real players followed by all-zero slots, and files of all-zero slots only,
// at sizes that fit two layouts: a genuine old installation, converted on
// the first run, never refused.
TEST_F(SecondRunTest, AGenuineFirstRunOnEmptySlotsIsNeverRefused) {
  struct Slots {
    const Program* program;
    size_t users_slots;
    bool empty;  // every record all zero
  };
  const Slots cases[] = {
      {&kConvert07, 319, false},  {&kConvert07, 638, false}, {&kConvert07, 319, true},
      {&kConvertB3, 1276, false}, {&kConvertB3, 1276, true},
  };
  for (const Slots& c : cases) {
    const Program& program = *c.program;
    SCOPED_TRACE(program.name + ", " + std::to_string(c.users_slots) +
                 (c.empty ? " empty slots" : " slots"));
    const std::string game =
        JoinPath(dir, program.name + std::to_string(c.users_slots) + (c.empty ? "e" : "p"));
    MakeGame(program.release + " " + game + " --seed 4");
    const size_t old_size = program.converts_from == Release::k07 ? kUsers07 : kUsersB3;
    if (c.empty) WriteFileBytes(JoinPath(game, "USERS.DAT"), {});
    PadToSlots(JoinPath(game, "USERS.DAT"), old_size, c.users_slots);
    const PipeRun run = RunProgram(program, game, {}, program.keys);
    EXPECT_EQ(run.exit_info.code, 0) << run.out;
    EXPECT_EQ(SizeOf(game, "users.dat"), static_cast<long long>(c.users_slots * kUsers08));
  }
}

// A file whose only telling bytes are a name at the start of its first
// record, at a size that is a whole number of 0.07 and of 0.08 records: the
// bytes cannot tell. The run and --check refuse (65), naming both readings
// and the option; --from names the release for that file alone.
TEST_F(SecondRunTest, AFileTheBytesCannotDecideWaitsForTheOperatorToNameItsRelease) {
  const std::string game = JoinPath(dir, "undecided");
  MakeGame("07 " + game + " --side-files --seed 2");
  std::vector<uint8_t> users(319 * kUsers07, 0);
  const std::string name =
      "\x05"
      "Alice";
  std::copy(name.begin(), name.end(), users.begin());
  WriteFileBytes(JoinPath(game, "USERS.DAT"), users);
  const DirSnapshot before = Snapshot(game);

  const PipeRun check = RunProgram(kConvert07, game, {"--check"}, "");
  EXPECT_EQ(check.exit_info.code, 65) << check.out;
  const PipeRun refused = RunProgram(kConvert07, game, {}, kConvert07.keys);
  EXPECT_EQ(refused.exit_info.code, 65) << refused.out;
  for (const std::string& text :
       {std::string("USERS.DAT fits more than one release"), std::string("as 0.07: 319"),
        std::string("as 0.08: 304"), std::string("--from 0.07 or --from 0.08")}) {
    EXPECT_THAT(check.out, HasSubstr(text)) << text << "\n" << check.out;
    EXPECT_THAT(refused.out, HasSubstr(text)) << text << "\n" << refused.out;
  }
  EXPECT_THAT(refused.out, Not(HasSubstr("Go ahead")));
  EXPECT_EQ(Snapshot(game), before);

  // Named 0.08: the file is left as it is; the other files, decided by their
  // bytes, are converted as always.
  const std::string left = JoinPath(dir, "left");
  ASSERT_EQ(RunShell("cp -r '" + game + "' '" + left + "'"), 0);
  const PipeRun as08 = RunProgram(kConvert07, left, {"--from", "0.08"}, kConvert07.keys);
  EXPECT_EQ(as08.exit_info.code, 0) << as08.out;
  EXPECT_EQ(ReadFileBytes(JoinPath(left, "USERS.DAT")), users);
  EXPECT_EQ(SizeOf(left, "npcs.dat") % kUsers08, 0);
  EXPECT_EQ(SizeOf(left, "objects.dat") % kObjects08, 0);

  // Named 0.07: converted, 319 records.
  const PipeRun as07 = RunProgram(kConvert07, game, {"--from=0.07"}, kConvert07.keys);
  EXPECT_EQ(as07.exit_info.code, 0) << as07.out;
  EXPECT_EQ(SizeOf(game, "users.dat"), static_cast<long long>(319 * kUsers08));
}

// --from never overrides the bytes: a genuine 0.07 installation named 0.08,
// or a beta-3 one named 0.07, converts (or refuses) exactly as without it.
TEST_F(SecondRunTest, FromNeverTouchesAFileTheBytesDecide) {
  struct Case {
    const Program* program;
    const char* from;
  };
  for (const Case& c : {Case{&kConvert07, "0.08"}, Case{&kConvert07, "0.08b3"},
                        Case{&kConvertB3, "0.08"}, Case{&kConvertB3, "0.07"}}) {
    const Program& program = *c.program;
    SCOPED_TRACE(program.name + " --from " + c.from);
    const std::string plain = JoinPath(dir, program.name + "-plain-" + c.from);
    const std::string named = JoinPath(dir, program.name + "-from-" + c.from);
    MakeGame(program.release + " " + plain + " --side-files --seed 6");
    MakeGame(program.release + " " + named + " --side-files --seed 6");
    const PipeRun without = RunProgram(program, plain, {}, program.keys);
    const PipeRun with = RunProgram(program, named, {"--from", c.from}, program.keys);
    EXPECT_EQ(without.exit_info.code, 0);
    EXPECT_EQ(with.exit_info.code, 0) << with.out;
    EXPECT_EQ(Snapshot(named), Snapshot(plain));
  }
}

// A bad --from is a usage error that changes nothing.
TEST_F(SecondRunTest, ABadFromIsAUsageError) {
  const std::string game = JoinPath(dir, "game");
  MakeGame("07 " + game);
  const DirSnapshot before = Snapshot(game);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--from"}, std::vector<std::string>{"--from", "0.09"},
        std::vector<std::string>{"--from=beta"},
        std::vector<std::string>{"--from", "0.07", "--from", "0.08"}}) {
    const PipeRun run = RunProgram(kConvert07, game, args, "y");
    EXPECT_EQ(run.exit_info.code, 64) << args.back();
    EXPECT_THAT(run.err, HasSubstr("Usage: convert07"));
  }
  EXPECT_EQ(Snapshot(game), before);
}

}  // namespace
