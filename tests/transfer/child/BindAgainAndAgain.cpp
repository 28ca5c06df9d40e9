// A program that binds the communication library again and again: both
// libraries loaded from the build's folder as the console program loads
// them.
//
//   bind_again_and_again COUNT [LIBRARY]
//
// Binds the communication library once, then COUNT times more: the same
// handle each time or, with LIBRARY (another copy of the communication
// library), that copy and the first in turn. Says how far the heap in use
// grew over those COUNT bindings ("heap growth: N bytes"), and returns 0.
// Two exit handlers call the loader's Configure(0) at exit, one registered
// before the first binding and one after it: "configure at exit, registered
// before binding: N" and "configure at exit, registered after binding: N".
//
// Other exit statuses: 2 wrong arguments, 3 libraries not loadable or not
// bindable.
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/Text.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/LoaderLibraries.h"

// The sanitizers' allocators serve malloc in their builds; glibc's counters
// then stand still.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using ConfigureFunction = int (*)(int);
constinit ConfigureFunction LoaderConfigure = nullptr;

using wuxchild::Say;

void ConfigureAtExitBefore() {
  Say("configure at exit, registered before binding: " + std::to_string(LoaderConfigure(0)));
}

void ConfigureAtExitAfter() {
  Say("configure at exit, registered after binding: " + std::to_string(LoaderConfigure(0)));
}

long long HeapInUse() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) {
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
  }
  return static_cast<long long>(mallinfo2().uordblks);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 2;
  const int count = std::atoi(argv[1]);
  if (count < 1) return 2;

  wuxtest::LoaderLibraries libs;
  try {
    libs = wuxtest::LoadLoaderLibraries();
  } catch (const std::exception&) {
    return 3;
  }
  platform::HMODULE other = libs.Com;
  if (argc == 3) {
    other = platform::LoadLibraryW(platform::FileNameToWide(argv[2]));
    if (other == nullptr) return 3;
  }
  LoaderConfigure = libs.Configure;
  if (std::atexit(ConfigureAtExitBefore) != 0) return 3;
  if (libs.SetComDLL(libs.Com) < 0) return 3;
  if (std::atexit(ConfigureAtExitAfter) != 0) return 3;

  const long long before = HeapInUse();
  for (int i = 0; i < count; ++i) {
    if (libs.SetComDLL(i % 2 == 0 ? other : libs.Com) < 0) return 3;
  }
  Say("heap growth: " + std::to_string(HeapInUse() - before) + " bytes");
  return 0;
}
