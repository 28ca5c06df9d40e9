#pragma once
// How an export reaches the worker: without the instance it gives its
// failure value, and a body that throws gives the same value, so that no
// exception leaves the library.
#include "comlib/TWuxCom.h"
#include "platform/ExportGuard.h"

template <class Body>
int OnWorker(int Failure, Body&& body) {
  return platform::Guarded(Failure, [&]() -> int { return TheWorker ? body() : Failure; });
}
