#include "platform/Assertion.h"

#include <assert.h>

// glibc's report-and-abort routine behind assert(); its header declares it
// only while NDEBUG is not defined.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));

namespace platform {

void AssertionFailed(const char* expression, const char* file, unsigned line, const char* function) noexcept {
  __assert_fail(expression, file, line, function);
}

}  // namespace platform
