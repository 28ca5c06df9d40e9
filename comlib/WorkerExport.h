#pragma once
// How an export reaches the worker: one caller at a time (CallerLock.h);
// without the instance it gives its failure value, and a body that throws
// gives the same value, so that no exception leaves the library.
#include <mutex>

#include "comlib/CallerLock.h"
#include "comlib/TWuxCom.h"
#include "platform/ExportGuard.h"

// Body under CallerLock; Failure when it throws, and at once when the
// calling thread is inside an export already: only an exit that cut that
// call short (an exit handler or a static destructor run by a signal
// handler's exit) calls again, and its turn never comes.
template <class Body>
int OnCallerTurn(int Failure, Body&& body) {
  return platform::Guarded(Failure, [&]() -> int {
    if (CallerLock().HeldByCaller()) return Failure;
    std::lock_guard<platform::TurnLock> turn(CallerLock());
    return body();
  });
}

// With the instance; at the end, the library's own reference is given back
// once the PROFIBUS worker has settled (TWuxCom::PinLock).
template <class Body>
int OnWorker(int Failure, Body&& body) {
  return OnCallerTurn(Failure, [&]() -> int {
    if (!TheWorker) return Failure;
    const int result = body();
    TheWorker->ReleasePinIfSettled();
    return result;
  });
}

// For the PROFIBUS calls that wait for the worker thread: one such call at a
// time, and CallerLock only while they do not wait.
template <class Body>
int OnWorkerWaiting(int Failure, Body&& body) {
  return platform::Guarded(Failure, [&]() -> int {
    if (ProfiExchangeLock().HeldByCaller()) return Failure;
    std::lock_guard<platform::TurnLock> exchange(ProfiExchangeLock());
    return OnWorker(Failure, body);
  });
}
