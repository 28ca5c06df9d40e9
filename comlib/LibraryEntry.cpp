// The library's entry point: attach stores the module handle, detach frees the
// PROFIBUS driver, stops the worker thread and destroys the instance. The
// loader runs it through constructor and destructor functions.
#include <cstdint>

#include "comlib/TWuxCom.h"
#include "platform/Clock.h"
#include "platform/Module.h"

namespace {

constexpr unsigned long DLL_PROCESS_DETACH = 0;
constexpr unsigned long DLL_PROCESS_ATTACH = 1;
constexpr uint32_t DetachWaitMs = 400;

int DllEntryPoint(platform::HMODULE module, unsigned long reason, void* /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (TheWorker) TheWorker->ModuleHandle = module;
      break;
    case DLL_PROCESS_DETACH:
      if (TheWorker) {
        if (TheWorker->DriverModule != nullptr) {
          try {
            platform::FreeLibrary(TheWorker->DriverModule);
          } catch (...) {
          }
          TheWorker->DriverModule = nullptr;
        }
        TheWorker->Terminate();
        const uint32_t deadline = platform::GetTickCount() + DetachWaitMs;
        while (!TheWorker->WorkerFinished.load() && platform::GetTickCount() < deadline) {
        }
        // The destructor joins a thread that is still running.
        TheWorker.reset();
      }
      break;
    default:
      break;
  }
  return 1;
}

__attribute__((constructor(160))) void LibraryAttach() {
  DllEntryPoint(platform::ModuleOfAddress(reinterpret_cast<const void*>(&LibraryAttach)),
                DLL_PROCESS_ATTACH, nullptr);
}

// Without a priority: it runs before the library's exit handlers at unload.
__attribute__((destructor)) void LibraryDetach() {
  DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
