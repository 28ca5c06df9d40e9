#pragma once
// The line a console program leaves when a signal ends it during a long
// operation. Between ArmInterruptLine and DisarmInterruptLine, SIGINT, SIGTERM
// and SIGHUP write the prepared line to standard output and end the process
// as the signal would (the caller sees the process ended by that signal, a
// shell 128 + its number). Nothing else is done: whatever the operation held
// is released by the kernel. Outside that span the signals act as before, and
// a signal the process was started ignoring (nohup) stays ignored throughout.
#include <string>

namespace platform {

// lineFor(signalNumber) gives the line for each of the three signals, without
// its line end; the lines are prepared here, so that the handler only writes.
void ArmInterruptLine(std::string (*lineFor)(int signalNumber));
// Gives the three signals back the actions they had before ArmInterruptLine.
void DisarmInterruptLine();

}  // namespace platform
