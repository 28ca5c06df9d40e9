// Runs the library's entry function when the library is loaded into a
// process and when it is unloaded: on Windows the system calls it as
// DllMain; on Linux constructor and destructor functions call it.
#include "loader/DllEntry.h"

#if defined(_WIN32)
// The result goes back as it is: -1 is not FALSE, so a missing store does
// not refuse the load here either.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
  return DllEntryPoint(instance, static_cast<int>(reason), reserved);
}
#else
namespace {

platform::HMODULE OwnModule() {
  static const int marker = 0;
  return platform::ModuleOfAddress(&marker);
}

__attribute__((constructor)) void ProcessAttach() {
  // A shared library cannot refuse to load here; without a store, a
  // transfer reports the store's error instead.
  DllEntryPoint(OwnModule(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void ProcessDetach() {
  DllEntryPoint(OwnModule(), DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
#endif
