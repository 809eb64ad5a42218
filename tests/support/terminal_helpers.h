// What the tests of the terminal's own behaviour need beside the
// pseudo-terminal runner: the keys waiting in the terminal's input queue,
// a hangup of the terminal, and the programs' stop by the test.
#pragma once

#include <sys/types.h>

#include "pty_screen.h"

// Bytes typed to the terminal that no program has read yet (the input queue
// of the pseudo-terminal's slave side).
int PendingInputBytes(const PtyProcess& process);

// Waits until the terminal's input queue holds `count` bytes. False on the
// guard timeout.
bool WaitForPendingInput(const PtyProcess& process, int count, int timeout_ms = kWaitTimeoutMs);

// Stops the program (SIGSTOP) and waits until it is stopped. Only for the
// program the PtyProcess started itself.
bool StopProgram(const PtyProcess& process);

// Hangs the terminal up as a closed window or a lost ssh session does: the
// master side is closed, so every file of the terminal reads the end of file
// and its session's leader gets SIGHUP. The screen gets no more output.
void HangUp(PtyProcess& process);

// After HangUp: waits for the program to end and notes how it ended. False
// when it did not end within the guard timeout.
bool WaitForExitAfterHangUp(PtyProcess& process, int timeout_ms = kWaitTimeoutMs);

// Waits until no other process than the test itself has the terminal open:
// the program, whatever it started, and any server that holds the terminal
// for it (Wine's server does, and puts the terminal's settings back only as
// it lets go of it). False on the guard timeout.
bool WaitForTerminalReleased(const PtyProcess& process, int timeout_ms = kWaitTimeoutMs);
