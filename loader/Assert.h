#pragma once
// The loader's internal invariants: the C library's assertion, kept active in
// release builds, reporting the expression with the unit name and line that
// identify the invariant.
#include "platform/Assertion.h"

#define LOADER_ASSERT(expr, unit, line) \
  ((expr) ? static_cast<void>(0) : platform::AssertionFailed(#expr, unit, line, __func__))
