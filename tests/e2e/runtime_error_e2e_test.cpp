// A file failure during a real run of either program, in a pseudo-terminal:
// the run goes on to the next text on the console, which is replaced by the
// run-time error report; the exit code is the failure's code, the terminal
// is given back, and every file holds what the run had done up to there.
// One table row a failure: what the game directory holds, the keys that
// start the conversion, and what the screen and the directory show after.

#include <gmock/gmock.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_helpers.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr size_t kPlayer07Size = 1216;
constexpr size_t kPlayerB3Size = 1275;
constexpr size_t kPlayer08Size = 1276;

// A file of `count` pattern records.
struct RecordFile {
  const char* name;
  size_t record_size;
  size_t count;
  uint32_t seed;
};

// A text to wait for on the screen, then the keys to type.
struct Step {
  const char* wait_for;
  const char* keys;
};
const std::vector<Step> kYesTo07 = {{"Go ahead with conversion  ? (Y/[N])", "y"}};
const std::vector<Step> kConvertThenYesToB3 = {{"(A)bort", "c"},
                                               {"Go ahead with conversion  ? ([Y]/N)", "y"}};

struct RuntimeErrorCase {
  const char* name;
  const char* program;
  std::vector<RecordFile> records;
  std::map<std::string, std::string> texts;  // name -> contents
  std::vector<Step> steps;
  int code;
  // What the transcript shows in this order; the report line last, whole.
  std::vector<std::string> in_order;
  // What it never shows: the texts after the failure, and the blank that
  // ends a progress line while the failure is pending.
  std::vector<std::string> absent;
  // The directory afterwards: sizes and contents of files named in any
  // letter case, and names no longer there.
  std::map<std::string, long long> sizes;
  std::map<std::string, std::string> contents;
  std::vector<std::string> gone;
};

void PrintTo(const RuntimeErrorCase& c, std::ostream* out) {
  *out << c.name;
}

const RuntimeErrorCase kCases[] = {
    {"Convert07MissingObjectFileStopsBeforeTheSideFiles",
     CONVERT07_PATH,
     {{"USERS.DAT", kPlayer07Size, 3, 1}, {"NPCS.DAT", kPlayer07Size, 2, 2}},
     {{"NEWS.TXT", "news\r\n"}, {"PLAYER1.MIL", "mail"}},
     kYesTo07,
     2,
     {"Converting USERFILE to 0.08 format... \n", "Converting NPC FILE... \n",
      "Converting OBJECT file...", "Runtime error 002 at open of objects.dat: no such file.\n"},
     {"Converting OBJECT file... ", "Renaming...", "Conversion Successful!"},
     {{"USERS.DAT", kPlayer08Size * 3}, {"NPCS.DAT", kPlayer08Size * 2}},
     {{"OBJECTS.DAT", ""}, {"NEWS.TXT", "news\r\n"}, {"PLAYER1.MIL", "mail"}},
     {"objects.tmp", "NEWS.DAT"}},
    {"ConvertB3MissingUserFileStillConvertsNpcsAndRenamesComments",
     CONVERTB3_PATH,
     {{"NPCS.DAT", kPlayerB3Size, 3, 12}},
     {{"comments.txt", "comments\r\n"}},
     kConvertThenYesToB3,
     2,
     {"Converting UserFile to 0.08 format...",
      "Runtime error 002 at open of users.dat: no such file.\n"},
     {"Converting UserFile to 0.08 format... ", "Converting NPC file...", "Conversion Successful!"},
     {{"NPCS.DAT", kPlayer08Size * 3}},
     {{"USERS.DAT", ""}, {"comments.dat", "comments\r\n"}},
     {"users.tmp", "npcs.tmp", "comments.txt"}},
    {"ConvertB3ExistingCommentsDatKeepsBothFiles",
     CONVERTB3_PATH,
     {{"USERS.DAT", kPlayerB3Size, 2, 11}, {"NPCS.DAT", kPlayerB3Size, 3, 12}},
     {{"comments.txt", "comments\r\n"}, {"Comments.Dat", "older comments\r\n"}},
     kConvertThenYesToB3,
     5,
     {"Converting UserFile to 0.08 format... \n", "Converting NPC file... \n",
      "Runtime error 005 at rename of comments.txt: the name exists.\n"},
     {"Conversion Successful!"},
     {{"USERS.DAT", kPlayer08Size * 2}, {"NPCS.DAT", kPlayer08Size * 3}},
     {{"comments.txt", "comments\r\n"}, {"comments.dat", "older comments\r\n"}},
     {"users.tmp", "npcs.tmp"}},
};

class RuntimeErrorTest : public ::testing::TestWithParam<RuntimeErrorCase> {
 protected:
  ScratchDir scratch_;
  const std::string& dir = scratch_.path;
};

TEST_P(RuntimeErrorTest, TheReportEndsTheRunAndTheFilesHoldWhatWasDone) {
  const RuntimeErrorCase& c = GetParam();
  for (const RecordFile& file : c.records) {
    WriteRecords(dir, file.name, file.record_size, file.count, file.seed);
  }
  for (const auto& [name, text] : c.texts) WriteFileText(JoinPath(dir, name), text);

  PtyProcess process(ProgramIn(c.program, dir));
  for (const Step& step : c.steps) {
    ASSERT_TRUE(WaitForText(process, step.wait_for)) << ScreenText(process.term);
    SendKeys(process, step.keys);
  }
  ASSERT_TRUE(WaitForExit(process)) << TranscriptText(process.term);
  const std::string transcript = TranscriptText(process.term);
  EXPECT_TRUE(process.exit_info.exited);
  EXPECT_EQ(process.exit_info.code, c.code) << transcript;

  size_t at = 0;
  for (const std::string& text : c.in_order) {
    size_t found = transcript.find(text, at);
    ASSERT_NE(found, std::string::npos) << "\"" << text << "\" not after the texts before it\n"
                                        << transcript;
    at = found + text.size();
  }
  for (const std::string& text : c.absent) {
    EXPECT_THAT(transcript, Not(HasSubstr(text))) << "\"" << text << "\"\n" << transcript;
  }
  ExpectTerminalRestored(process);

  for (const auto& [name, size] : c.sizes) EXPECT_EQ(SizeOf(dir, name), size) << name;
  for (const auto& [name, contents] : c.contents) EXPECT_EQ(ContentsOf(dir, name), contents);
  for (const std::string& name : c.gone)
    EXPECT_EQ(NamesLike(dir, name), std::vector<std::string>{}) << name;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, RuntimeErrorTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RuntimeErrorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
