/*
 * Keeps one pending-failure counter per SerialFault, shared by all threads; each TakeSerialFault
 * lowers its counter by one. DescribePortProblem joins the port's path with the system's reason.
 */
#include "platform/SerialFaults.h"

#include <array>
#include <atomic>

namespace platform {

namespace {
std::array<std::atomic<int>, static_cast<size_t>(SerialFault::Count)> faults{};
}  // namespace

bool TakeSerialFault(SerialFault fault) {
  auto& left = faults[static_cast<size_t>(fault)];
  int n = left.load();
  // The compare-exchange lowers the count only while it is positive, so two threads cannot both
  // take the last fault.
  while (n > 0) {
    if (left.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

void InjectSerialFault(SerialFault fault, int times) {
  if (fault == SerialFault::Count) return;
  faults[static_cast<size_t>(fault)].store(times);
}

void ClearSerialFaults() {
  for (auto& f : faults) f.store(0);
}

std::string DescribePortProblem(int portNumber) {
  return "Port COM" + std::to_string(portNumber) + " is " + ComPortPath(portNumber) + ": " + PortProblem(portNumber);
}

}  // namespace platform
