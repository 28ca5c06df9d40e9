#pragma once
// No exception leaves an export of the library: a C or Python caller has no
// way to catch one, and it would end the process. Each export runs its body
// through Guarded and answers Failure when the body throws; that is the
// value the export gives without an instance (CloseAll: -1).
#include <utility>

template <class Body>
int Guarded(int Failure, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return Failure;
  }
}
