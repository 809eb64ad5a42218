// make_game, the generator of game directories the other tests, the samples
// and the benchmark rely on: which files it writes, their sizes, well-formed
// strings in every record, the same bytes for the same seed, and refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "object07.h"
#include "player07.h"
#include "playerb3.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// Every string field of every record holds a length within its maximum,
// printable characters, and zeros after them.
void ExpectWellFormedStrings(const Bytes& file, std::span<const Field> layout, size_t record_size) {
  // Records are fixed-size, so a file that is not a whole number of records stops the check before
  // any field is read.
  ASSERT_EQ(file.size() % record_size, 0u);
  for (size_t start = 0; start < file.size(); start += record_size) {
    for (const Field& field : layout) {
      if (field.kind != FieldKind::kString) continue;
      const uint8_t* bytes = file.data() + start + field.offset;
      // A string field starts with a length byte. A field of size 31 therefore holds at most 30
      // characters, in bytes 1 to 30.
      size_t length = bytes[0];
      ASSERT_LE(length, field.size - 1u) << "record at " << start << ", field " << field.offset;
      // Bytes 1 up to the length must be printable ASCII and the rest must be zero. For length 3
      // in a field of size 6, bytes 1 to 3 are printable and bytes 4 and 5 are zero.
      for (size_t i = 1; i < field.size; ++i) {
        if (i <= length) {
          ASSERT_TRUE(bytes[i] >= 0x20 && bytes[i] < 0x7F) << "field " << field.offset;
        } else {
          ASSERT_EQ(bytes[i], 0) << "field " << field.offset << ", byte " << i;
        }
      }
    }
  }
}

TEST(MakeGame, Release07WithSideFiles) {
  ScratchDir root;
  std::string dir = JoinPath(root.path, "new/game");  // made with its parent
  // Neither "new" nor "game" exists beforehand, so the listing below passes only if MakeGame
  // creates both levels.
  MakeGame("07 " + dir + " --users 3 --npcs 4 --objects 5 --side-files --mil 7");
  Names expected = {"FAME.TXT",  "NEWS.TXT",  "NPCS.DAT",    "OBJECTS.DAT",
                    "USERS.DAT", "YNEWS.TXT", "comments.txt"};
  for (int i = 1; i <= 7; ++i) expected.push_back("PLAYER" + std::to_string(i) + ".MIL");
  // The expected names are sorted because they are compared whole against ListDir's result.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir), expected);
  Bytes users = ReadFileBytes(JoinPath(dir, "USERS.DAT"));
  Bytes npcs = ReadFileBytes(JoinPath(dir, "NPCS.DAT"));
  Bytes objects = ReadFileBytes(JoinPath(dir, "OBJECTS.DAT"));
  // Sizes are record counts times record sizes: 3 users of 1216 bytes make 3648 bytes.
  EXPECT_EQ(users.size(), 3u * 1216);
  EXPECT_EQ(npcs.size(), 4u * 1216);
  EXPECT_EQ(objects.size(), 5u * 890);
  ExpectWellFormedStrings(users, kPlayerRec07Fields, kPlayerRec07Size);
  ExpectWellFormedStrings(npcs, kPlayerRec07Fields, kPlayerRec07Size);
  ExpectWellFormedStrings(objects, kObjectRec07Fields, kObjectRec07Size);
  EXPECT_GT(users[0], 0);  // every player has a name
  EXPECT_NE(ReadFileBytes(JoinPath(dir, "NEWS.TXT")).size(), 0u);
}

TEST(MakeGame, ReleaseB3AndSizesInBytes) {
  ScratchDir scratch;
  const std::string& dir = scratch.path;
  MakeGame("b3 " + dir + " --users-bytes 5000 --npcs 0 --side-files");
  // Only these three names may appear; --npcs 0 still writes NPCS.DAT, though it stays empty.
  EXPECT_EQ(ListDir(dir), (Names{"NPCS.DAT", "USERS.DAT", "comments.txt"}));
  Bytes users = ReadFileBytes(JoinPath(dir, "USERS.DAT"));
  // 5000 bytes at 1275 bytes a record needs 4 records, or 5100 bytes, since 3 records give only
  // 3825.
  EXPECT_EQ(users.size(), 4u * 1275);  // whole records, at least 5000 bytes
  EXPECT_EQ(ReadFileBytes(JoinPath(dir, "NPCS.DAT")).size(), 0u);
  ExpectWellFormedStrings(users, kPlayerRecB3Fields, kPlayerRecB3Size);
}

TEST(MakeGame, SameSeedSameBytes) {
  ScratchDir scratch;
  const std::string& dir = scratch.path;
  const std::string a = JoinPath(dir, "a"), b = JoinPath(dir, "b"), c = JoinPath(dir, "c");
  // Directories a and b share seed 5 and c uses seed 6, so each file must match between a and b
  // and differ in c.
  MakeGame("07 " + a + " --seed 5 --users 20");
  MakeGame("07 " + b + " --seed 5 --users 20");
  MakeGame("07 " + c + " --seed 6 --users 20");
  for (const char* name : {"USERS.DAT", "NPCS.DAT", "OBJECTS.DAT"}) {
    EXPECT_EQ(ReadFileBytes(JoinPath(a, name)), ReadFileBytes(JoinPath(b, name))) << name;
    EXPECT_NE(ReadFileBytes(JoinPath(a, name)), ReadFileBytes(JoinPath(c, name))) << name;
  }
}

TEST(MakeGame, RefusesWithANonZeroExitCode) {
  ScratchDir scratch;
  const std::string& dir = scratch.path;
  WriteFileText(JoinPath(dir, "file"), "x");
  // The built binary runs through the shell so its exit status can be checked, and stderr is
  // discarded.
  const std::string make_game = std::string(MAKE_GAME_PATH) + " ";
  // The cases are: no arguments, an unknown release, no directory, a missing value, a negative
  // count, trailing characters, objects for b3, an unknown option, a count together with a byte
  // size, and a path that is a file.
  for (const std::string& arguments :
       {std::string(""), "08 " + dir, std::string("07"), "07 " + dir + " --users",
        "07 " + dir + " --users -1", "07 " + dir + " --users 2x", "b3 " + dir + " --objects 3",
        "07 " + dir + " --colour 3", "07 " + dir + " --users 1 --users-bytes 10",
        "07 " + JoinPath(dir, "file")}) {
    EXPECT_NE(RunShell(make_game + arguments + " 2>/dev/null"), 0) << arguments;
  }
  // After every refusal only the pre-made file remains, so no refused run left anything behind.
  EXPECT_EQ(ListDir(dir), (Names{"file"}));
}

}  // namespace
