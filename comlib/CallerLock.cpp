#include "comlib/CallerLock.h"

namespace {
// Never destroyed: an export may still run while the process exits.
constinit platform::TurnLock Caller;
constinit platform::TurnLock ProfiExchange;
}  // namespace

platform::TurnLock& CallerLock() { return Caller; }
platform::TurnLock& ProfiExchangeLock() { return ProfiExchange; }
