#include "loader/TransferLock.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {
// Never destroyed: a transfer may still run while the process exits.
constinit platform::TurnLock Transfer;
constinit std::atomic<bool> Held{false};
// The communication libraries bound so far: the handler was registered after
// each of them was loaded. Only ever used under TransferLock.
std::vector<platform::HMODULE> RegisteredFor;

void HoldTransfers(void*) {
  if (Held.load()) return;  // registered once per library bound; the first run holds
  Transfer.lock();
  Held.store(true);
}
}  // namespace

platform::TurnLock& TransferLock() { return Transfer; }

void HoldTransfersAtExit(platform::HMODULE ComLibrary) {
  if (ComLibrary == nullptr) return;
  if (std::find(RegisteredFor.begin(), RegisteredFor.end(), ComLibrary) != RegisteredFor.end()) return;
  if (platform::AtLibraryExit(HoldTransfers, nullptr)) RegisteredFor.push_back(ComLibrary);
}

bool TransfersHeld() { return Held.load(); }
