// Names that come from the system and hold what a terminal takes for
// commands (a window title set, a bell, a C1 control, a byte that is not
// UTF-8): the game directory named on the command line, a link's target, a
// process's name, a bad argument. Both programs show them escaped, in a
// terminal and through a pipe, and pass none of those bytes on.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "e2e_helpers.h"
#include "programs.h"

namespace {

using ::testing::HasSubstr;

// At most 15 bytes, so that a process may carry it as its name.
const std::string kNasty = "\x1B]0;pwned\x07\xC2\x9B\xFF";
const std::string kShown = "\\x1B]0;pwned\\x07\\xC2\\x9B\\xFF";

bool PassesOnNone(const std::string& bytes) {
  return bytes.find("\x1B]") == std::string::npos && bytes.find('\x07') == std::string::npos &&
         bytes.find("\xC2\x9B") == std::string::npos && bytes.find('\xFF') == std::string::npos;
}

// Whether the screen's lines, a long one wrapped over several rows
// included, show the text.
bool TranscriptHas(const TermScreen& term, const std::string& text) {
  std::string rows;
  for (const Line& line : Transcript(term)) rows += LineText(line);
  return rows.find(text) != std::string::npos;
}

class ShownNamesTest : public ScratchDirTest {};

TEST_F(ShownNamesTest, NamesWithTerminalCommandsAreShownEscapedInATerminalAndThroughAPipe) {
  struct Case {
    const char* what;
    // Lays the game out in `game` and gives the arguments; a holder's pid
    // to stop afterwards, or -1. No case asks a question.
    std::function<pid_t(const Program&, const std::string& game, std::vector<std::string>& args)>
        lay_out;
    std::string shown;  // on the screen, in a line's text
    int code;
  };
  const Case cases[] = {
      {"the game directory named",
       [](const Program&, const std::string& game, std::vector<std::string>& args) {
         args = {"--check", game};
         return -1;
       },
       kShown, 0},
      {"a link's target",
       [](const Program&, const std::string& game, std::vector<std::string>& args) {
         const std::string elsewhere = game + "-target";
         EXPECT_EQ(
             RunShell("mkdir '" + elsewhere + "' && mv '" + game + "'/USERS.DAT '" + elsewhere +
                      "'/ && ln -s '" + elsewhere + "/USERS.DAT' '" + game + "'/USERS.DAT"),
             0);
         args = {"--check"};
         return -1;
       },
       kShown + "-target/USERS.DAT.", 65},
      {"a process's name",
       [](const Program&, const std::string& game, std::vector<std::string>& args) {
         args = {};
         return StartHolder(kNasty, JoinPath(game, "USERS.DAT"));
       },
       " (" + kShown + ").", 75},
      {"a bad argument",
       [](const Program&, const std::string&, std::vector<std::string>& args) {
         args = {"--" + kNasty};
         return -1;
       },
       "unknown option '--" + kShown + "'", 64},
  };
  int number = 0;
  for (const Case& c : cases) {
    for (const Program* program : kPrograms) {
      for (const bool terminal : {true, false}) {
        SCOPED_TRACE(program->name + ", " + c.what + (terminal ? ", in a terminal" : ", on pipes"));
        const std::string game = JoinPath(dir, "game" + std::to_string(++number) + kNasty);
        MakeGame(program->release + " '" + game + "' --users 3 --npcs 2");
        std::vector<std::string> args;
        const pid_t holder = c.lay_out(*program, game, args);
        RunOptions options = ProgramIn(program->path, game);
        options.args = args;
        if (terminal) {
          PtyProcess process(options);
          ASSERT_TRUE(WaitForExit(process));
          EXPECT_EQ(process.exit_info.code, c.code) << TranscriptText(process.term);
          EXPECT_TRUE(TranscriptHas(process.term, c.shown)) << TranscriptText(process.term);
          EXPECT_TRUE(PassesOnNone(process.output)) << TranscriptText(process.term);
        } else {
          const PipeRun run = RunWithPipes(options, "");
          EXPECT_EQ(run.exit_info.code, c.code) << run.out << run.err;
          EXPECT_THAT((run.out + run.err), HasSubstr(c.shown)) << run.out << run.err;
          EXPECT_TRUE(PassesOnNone(run.out + run.err)) << run.out << run.err;
        }
        if (holder > 0) {
          kill(holder, SIGKILL);
          waitpid(holder, nullptr, 0);
        }
      }
    }
  }
}

}  // namespace
