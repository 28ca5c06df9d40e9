#include "platform/Assertion.h"

#include <assert.h>
#include <stdlib.h>

namespace platform {

// The C run-time's _assert reports and aborts; it takes no function name.
void AssertionFailed(const char* expression, const char* file, unsigned line, const char*) noexcept {
  _assert(expression, file, line);
  abort();
}

}  // namespace platform
