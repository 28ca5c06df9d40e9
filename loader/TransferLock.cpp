#include "loader/TransferLock.h"

namespace {
// Never destroyed: a transfer may still run while the process exits.
constinit std::mutex Transfer;
}  // namespace

std::mutex& TransferLock() { return Transfer; }
