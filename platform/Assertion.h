#pragma once
// The C library's report of a failed assertion, reached without assert()
// itself, so that an invariant stays checked in release builds: the
// expression, file (or unit) and line go to standard error, and the process
// aborts. glibc's __assert_fail on Linux, the C run-time's _assert on
// Windows.
namespace platform {

[[noreturn]] void AssertionFailed(const char* expression, const char* file, unsigned line,
                                  const char* function) noexcept;

}  // namespace platform
