// A program that crashes in earnest after DoorInit has put its terminal in
// key mode: the terminal's settings come back before the crash ends it, also
// when the crash is a stack overflow, where no handler could run on the
// program's own stack.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "console.h"

namespace {

volatile int g_depth_limit = 1 << 30;  // never reached: the stack ends first

int Recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth >= g_depth_limit) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

[[noreturn]] void OverflowTheStack() {
  std::_Exit(Recurse(0) == 0 ? 90 : 91);
}

[[noreturn]] void Abort() {
  std::abort();
}

TEST(ConsoleCrash, ACrashPutsTheTerminalBackAndStillEndsByItsSignal) {
  struct Case {
    const char* what;
    void (*crash)();
    int signal;
  };
  const Case cases[] = {
      {"stack overflow", OverflowTheStack, SIGSEGV},
      {"abort()", Abort, SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(master);
      close(ready[0]);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      struct rlimit no_core = {0, 0};  // no core file in the build tree
      setrlimit(RLIMIT_CORE, &no_core);
      signal(SIGSEGV, SIG_DFL);  // gtest's own handlers are not the program's
      signal(SIGABRT, SIG_DFL);
      PendingFileError errors;
      DoorInit(errors);
      struct termios key_mode;
      const char in_key_mode =
          tcgetattr(STDIN_FILENO, &key_mode) == 0 && !(key_mode.c_lflag & ECHO) ? 'k' : '-';
      ssize_t ignored = write(ready[1], &in_key_mode, 1);
      (void)ignored;
      c.crash();
    }
    close(ready[1]);
    char in_key_mode = 0;
    ASSERT_EQ(read(ready[0], &in_key_mode, 1), 1);
    close(ready[0]);
    EXPECT_EQ(in_key_mode, 'k') << "DoorInit did not enter key mode";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      // A sanitizer's handler ends the program itself, after its report.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 90)
          << "neither a crash nor a sanitizer's end: " << status;
    }
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO) << "echo not back";
    EXPECT_TRUE(after.c_lflag & ICANON) << "canonical input not back";
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    close(master);
    close(slave);
  }
}

}  // namespace
