// The interrupt line through the console's control handler.
#include "platform/Interrupt.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace platform {

namespace {

struct TEventLine {
  DWORD Event;
  int Number;  // the C run-time's signal that stands for the event
};
constexpr TEventLine Events[] = {{CTRL_C_EVENT, 2}, {CTRL_BREAK_EVENT, 21}, {CTRL_CLOSE_EVENT, 1}};
constexpr size_t EventCount = sizeof Events / sizeof Events[0];
constexpr size_t LineCapacity = 512;

// What the handler writes for each event; filled before the handler is
// installed, plain data that no destructor touches.
struct TPreparedLine {
  char Text[LineCapacity];
  DWORD Length;
};
TPreparedLine PreparedLines[EventCount] = {};
std::atomic<bool> Installed{false};

// Runs on a thread of its own that the system starts for the event. The
// line goes out, then the process ends at once, as the console's default
// handler ends it for Ctrl-C, but without running anything of the
// process's own on the way: the interrupted operation may hold locks that
// the exit path would need.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  for (size_t i = 0; i < EventCount; ++i) {
    if (Events[i].Event != event) continue;
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), PreparedLines[i].Text, PreparedLines[i].Length, &written,
                nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
  }
  return FALSE;  // another event: the next handler decides
}

}  // namespace

void ArmInterruptLine(std::string (*lineFor)(int signalNumber)) {
  for (size_t i = 0; i < EventCount; ++i) {
    const std::string line = lineFor(Events[i].Number).substr(0, LineCapacity - 2) + "\r\n";
    std::memcpy(PreparedLines[i].Text, line.data(), line.size());
    PreparedLines[i].Length = static_cast<DWORD>(line.size());
  }
  if (!Installed.exchange(true)) ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void DisarmInterruptLine() {
  if (Installed.exchange(false)) ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

}  // namespace platform
