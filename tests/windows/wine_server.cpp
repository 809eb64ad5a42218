/*
 * Starts the test prefix's wineserver and holds a cmd process under Wine, so the server stays up
 * while the tests run. StartWineServer must run first. WineServerHold::Start launches cmd with its
 * input and output on pipes, and Answered checks that cmd echoes a line back. The destructor ends
 * cmd by closing its input, then reaps it.
 */
#include "wine_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "child_process.h"
#include "scratch.h"
#include "wine_run.h"

// Display variables are removed and all output is discarded; the cmd /c exit run brings Wine up in
// the prefix once, and a nonzero exit fails the test.
void StartWineServer() {
  ASSERT_EQ(RunShell("env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX='" WINE_PREFIX_DIR
                     "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' sh -c '"
                     "wineserver -p30; " WINE_PATH " cmd /c exit' </dev/null >/dev/null 2>&1"),
            0);
}

// Order matters: cmd ends only when its input ends, so the reap would wait forever if the command
// pipe were still open.
WineServerHold::~WineServerHold() {
  if (commands_ >= 0) close(commands_);  // the end of its commands ends cmd
  if (pid_ > 0) ReapChild(pid_);
  if (answers_ >= 0) close(answers_);
}

bool WineServerHold::Start() {
  int commands[2], answers[2];
  // O_CLOEXEC keeps these pipe ends out of any program started later.
  if (pipe2(commands, O_CLOEXEC) != 0) return false;
  if (pipe2(answers, O_CLOEXEC) != 0) {
    close(commands[0]);
    close(commands[1]);
    return false;
  }
  // The same Wine settings as the programs under test, so the server held is the one they use.
  const RunOptions cmd = UnderWine("cmd", WINE_PREFIX_DIR);
  ChildLaunch launch;
  launch.argv = {cmd.program};
  launch.argv.insert(launch.argv.end(), cmd.args.begin(), cmd.args.end());
  launch.env = TestEnvironment(cmd.env);
  launch.dir = cmd.dir;
  launch.stdin_fd = commands[0];
  launch.stdout_fd = answers[1];
  pid_ = StartChild(launch);
  // The parent closes its copies of cmd's ends, so closing commands_ is what ends cmd's input.
  close(commands[0]);
  close(answers[1]);
  commands_ = commands[1];
  answers_ = answers[0];
  // A started process is not enough; it must also answer a command.
  return pid_ > 0 && Answered();
}

bool WineServerHold::Answered() {
  const std::string_view command = "echo held\r\n";
  if (write(commands_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
    return false;
  }
  // One deadline covers the whole wait, so several partial reads together stay within
  // kWaitTimeoutMs.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitTimeoutMs);
  std::string answer;
  // Output is collected across reads, because the echo can arrive split or after other output.
  while (answer.find("held\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    struct pollfd pfd = {answers_, POLLIN, 0};
    // A timeout, poll error, end of file or read error each gives false.
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[512];
    const ssize_t got = read(answers_, buffer, sizeof buffer);
    if (got <= 0) return false;
    answer.append(buffer, static_cast<size_t>(got));
  }
  return true;
}
