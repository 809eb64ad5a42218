// Wine's server kept running for a test, so that the Windows programs a test
// starts one after another all run on one server started away from the
// test's terminal.
#pragma once

#include <sys/types.h>

// Wine's server and the service processes its first program starts inherit
// that program's standard error and keep it open while they run, which other
// Wine programs (the windows_programs test's, run at the same time) can make
// last long: started by a program in a pseudo-terminal, they would hold the
// terminal that a test waits to see released. So they are started here, on
// /dev/null, and kept for a while. Fails the test where Wine cannot start.
void StartWineServer();

// StartWineServer's `wineserver -p30` keeps a server only when it starts
// it: with a server already running (another test's, which a plain `wine`
// started to end as soon as its last program ends), it does nothing, and
// that server may end before the program under test starts. The program
// then starts a new one, with its services, in the test's terminal (while
// the other test keeps that server busy the terminal stays held), or fails
// to start while the old one goes away. So a Windows program (cmd, reading
// its commands from a pipe) runs for the whole test: while it runs, the
// server it uses cannot end. The test goes on only once cmd has answered,
// that is, once it runs on that server.
class WineServerHold {
 public:
  WineServerHold() = default;
  WineServerHold(const WineServerHold&) = delete;
  WineServerHold& operator=(const WineServerHold&) = delete;
  ~WineServerHold();

  // Starts cmd and waits until it answers an echo.
  bool Start();

 private:
  bool Answered();

  pid_t pid_ = -1;
  int commands_ = -1;
  int answers_ = -1;
};
