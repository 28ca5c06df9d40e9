#include "loader/TransferLock.h"

#include <atomic>

#include "platform/Module.h"

namespace {
// Trivially destructible: a transfer may still run while the process exits.
constinit platform::TurnLock Transfer;
constinit std::atomic<bool> Held{false};
// Only ever used under TransferLock.
constinit bool Registered = false;

void HoldTransfers(void*) {
  Transfer.lock();
  Held.store(true);
  Transfer.unlock();
}
}  // namespace

platform::TurnLock& TransferLock() { return Transfer; }

void HoldTransfersAtExit() {
  if (!Registered) Registered = platform::AtLibraryExit(HoldTransfers, nullptr);
}

bool TransfersHeld() { return Held.load(); }
