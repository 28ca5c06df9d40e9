#pragma once
// The loader's internal invariants: the C library's assertion, kept active in
// release builds, reporting the expression with the unit name and line that
// identify the invariant.
#include <assert.h>

// glibc's report-and-abort routine behind assert(); its header declares it
// only while NDEBUG is not defined.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));

#define LOADER_ASSERT(expr, unit, line) \
  ((expr) ? static_cast<void>(0) : __assert_fail(#expr, unit, line, __func__))
