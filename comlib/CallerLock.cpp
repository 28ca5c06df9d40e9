#include "comlib/CallerLock.h"

namespace {
// Never destroyed: an export may still run while the process exits.
constinit std::mutex Caller;
constinit std::mutex ProfiExchange;
}  // namespace

std::mutex& CallerLock() { return Caller; }
std::mutex& ProfiExchangeLock() { return ProfiExchange; }
