#pragma once
// How an export reaches the worker: one caller at a time (CallerLock.h);
// without the instance it gives its failure value, and a body that throws
// gives the same value, so that no exception leaves the library.
#include <mutex>

#include "comlib/CallerLock.h"
#include "comlib/TWuxCom.h"
#include "platform/ExportGuard.h"

// Body under CallerLock; Failure when it throws.
template <class Body>
int OnCallerTurn(int Failure, Body&& body) {
  return platform::Guarded(Failure, [&]() -> int {
    std::lock_guard<platform::TurnLock> turn(CallerLock());
    return body();
  });
}

template <class Body>
int OnWorker(int Failure, Body&& body) {
  return OnCallerTurn(Failure, [&]() -> int { return TheWorker ? body() : Failure; });
}

// For the PROFIBUS calls that wait for the worker thread: one such call at a
// time, and CallerLock only while they do not wait.
template <class Body>
int OnWorkerWaiting(int Failure, Body&& body) {
  return platform::Guarded(Failure, [&]() -> int {
    std::lock_guard<platform::TurnLock> exchange(ProfiExchangeLock());
    return OnWorker(Failure, body);
  });
}
