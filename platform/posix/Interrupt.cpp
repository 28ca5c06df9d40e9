#include "platform/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {

constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t SignalCount = sizeof InterruptSignals / sizeof InterruptSignals[0];
constexpr size_t LineCapacity = 512;

// What the handler of one signal writes, and the action to give back. The
// handler reads it, so it is plain data, constant-initialised and trivially
// destructible, filled before the handler is installed.
struct TPreparedLine {
  char Text[LineCapacity];
  size_t Length;
  bool Installed;
  struct sigaction Previous;
};

TPreparedLine PreparedLines[SignalCount] = {};

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Only async-signal-safe calls. The line goes out, then the signal is raised
// again with its default action, so that the parent sees a death by this
// signal: a shell reports 128 + N, and a script that was interrupted with the
// program (Ctrl-C reaches both) ends too, as shells do only when the program
// died of SIGINT itself. The signal is blocked while its handler runs; raised
// now, it is delivered as soon as it is unblocked. _exit(128 + N) is a last
// resort that a default action of "terminate" never lets run.
extern "C" void OnInterrupt(int signalNumber) {
  for (size_t i = 0; i < SignalCount; ++i) {
    if (InterruptSignals[i] == signalNumber) WriteAll(PreparedLines[i].Text, PreparedLines[i].Length);
  }
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  ::sigaction(signalNumber, &defaultAction, nullptr);
  ::raise(signalNumber);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signalNumber);
}

}  // namespace

void ArmInterruptLine(std::string (*lineFor)(int signalNumber)) {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  // One line at most: the other two signals wait while one is handled.
  sigemptyset(&action.sa_mask);
  for (int signalNumber : InterruptSignals) sigaddset(&action.sa_mask, signalNumber);

  for (size_t i = 0; i < SignalCount; ++i) {
    TPreparedLine& prepared = PreparedLines[i];
    const std::string line = lineFor(InterruptSignals[i]).substr(0, LineCapacity - 1) + "\n";
    std::memcpy(prepared.Text, line.data(), line.size());
    prepared.Length = line.size();
    prepared.Installed = false;
    if (::sigaction(InterruptSignals[i], nullptr, &prepared.Previous) != 0) continue;
    if ((prepared.Previous.sa_flags & SA_SIGINFO) == 0 && prepared.Previous.sa_handler == SIG_IGN) continue;
    prepared.Installed = ::sigaction(InterruptSignals[i], &action, nullptr) == 0;
  }
}

void DisarmInterruptLine() {
  for (size_t i = 0; i < SignalCount; ++i) {
    TPreparedLine& prepared = PreparedLines[i];
    if (!prepared.Installed) continue;
    ::sigaction(InterruptSignals[i], &prepared.Previous, nullptr);
    prepared.Installed = false;
  }
}

}  // namespace platform
