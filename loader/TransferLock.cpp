#include "loader/TransferLock.h"

#include <atomic>

#include "platform/Module.h"

namespace {
// Trivially destructible: a transfer may still run while the process exits.
constinit platform::TurnLock Transfer;
constinit std::atomic<bool> Held{false};
// Only ever used under TransferLock.
constinit bool Registered = false;

// Waits for the transfer in progress and the calls queued before, unless
// the exit began on the thread inside that transfer (a signal handler or
// the bound library called exit): its call never resumes.
void HoldTransfers(void*) {
  const platform::TurnUnlessHeldHere turn(Transfer);
  Held.store(true);
}
}  // namespace

platform::TurnLock& TransferLock() { return Transfer; }

void HoldTransfersAtExit() {
  if (!Registered) Registered = platform::AtLibraryExit(HoldTransfers, nullptr);
}

bool TransfersHeld() { return Held.load(); }
