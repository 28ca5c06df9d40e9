#include "loader/TransferLock.h"

#include <atomic>

namespace {
// Never destroyed: a transfer may still run while the process exits.
constinit platform::TurnLock Transfer;
constinit std::atomic<bool> Held{false};
// The communication library bound when the handler was last registered.
platform::HMODULE RegisteredFor = nullptr;

void HoldTransfers(void*) {
  if (Held.load()) return;  // registered once per binding; the first run holds
  Transfer.lock();
  Held.store(true);
}
}  // namespace

platform::TurnLock& TransferLock() { return Transfer; }

void HoldTransfersAtExit(platform::HMODULE ComLibrary) {
  if (ComLibrary == nullptr || ComLibrary == RegisteredFor) return;
  if (platform::AtLibraryExit(HoldTransfers, nullptr)) RegisteredFor = ComLibrary;
}

bool TransfersHeld() { return Held.load(); }
