// Runs the library's entry function when the library is loaded into a
// process and when it is unloaded.
#include "loader/DllEntry.h"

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
