#pragma once
// The line a console program leaves when it is interrupted during a long
// operation. Between ArmInterruptLine and DisarmInterruptLine an interrupt
// writes the prepared line to standard output and ends the process as the
// interrupt would, without anything else: whatever the operation held is
// released by the system. Outside that span interrupts act as before.
//
// Linux: SIGINT, SIGTERM and SIGHUP; the caller sees the process ended by
// that signal (a shell 128 + its number), and a signal the process was
// started ignoring (nohup) stays ignored throughout.
// Windows: the console's Ctrl-C, Ctrl-Break and close events, with the
// numbers of the C run-time's signals that stand for them (SIGINT 2,
// SIGBREAK 21, and SIGHUP 1 for the closed console); the process ends with
// STATUS_CONTROL_C_EXIT (0xC000013A), as by the console's own Ctrl-C. A
// process started with Ctrl-C ignored gets no Ctrl-C event at all.
#include <string>

namespace platform {

// lineFor(number) gives the line for each of the three interrupts, without
// its line end; the lines are prepared here, so that the handler only writes.
void ArmInterruptLine(std::string (*lineFor)(int signalNumber));
// Gives the three interrupts back the actions they had before ArmInterruptLine.
void DisarmInterruptLine();

}  // namespace platform
