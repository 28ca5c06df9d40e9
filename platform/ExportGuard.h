#pragma once
// No exception leaves an export of either library: a C or Python caller has
// no way to catch one, and it would end the process. Each export runs its
// body through Guarded and answers Failure when the body throws; each library
// chooses its exports' failure values (the communication library: the value
// the export gives without an instance, CloseAll -1).
#include <utility>

namespace platform {

template <class Body>
int Guarded(int Failure, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return Failure;
  }
}

}  // namespace platform
