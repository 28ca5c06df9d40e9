// The library's entry point: attach stores the module handle, detach stops
// the worker thread, frees the PROFIBUS driver and destroys the instance.
//
// On Windows the system runs it as DllMain. A detach with a non-null
// reserved pointer means the process is ending: its other threads are gone
// already (they may have died inside a call, holding a turn lock), the
// loader lock is held, and a driver loaded after this library has been
// detached before it. Nothing may be waited for, loaded, freed or called
// then, so the detach leaves everything to the process's end. At
// FreeLibrary the worker is told to stop and given at most 400 ms; its
// thread is never waited for as such (an ending thread needs the loader
// lock that the detach holds), only until it has left this library's code.
//
// On Linux the loader runs it through constructor and destructor functions:
// at dlclose, and at process exit after every exit handler (so after a hold
// that the loader library keeps on a running transfer, whatever was loaded
// when).
#include <cstdint>

#include "comlib/CallerLock.h"
#include "comlib/TWuxCom.h"
#include "platform/Clock.h"
#include "platform/Module.h"

namespace {

constexpr unsigned long DLL_PROCESS_DETACH = 0;
constexpr unsigned long DLL_PROCESS_ATTACH = 1;
constexpr uint32_t DetachWaitMs = 400;

int DllEntryPoint(platform::HMODULE module, unsigned long reason, void* reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (TheWorker) TheWorker->ModuleHandle = module;
      break;
    case DLL_PROCESS_DETACH: {
      // The process is ending: left to its end (see above).
      if (reserved != nullptr) break;
      const NoCallerRunning noCaller;
      if (TheWorker) {
        // The worker thread is the driver's only caller: stop it first, so
        // that the driver is not freed under a call in progress.
        TheWorker->Terminate();
        const uint32_t deadline = platform::GetTickCount() + DetachWaitMs;
        while (!TheWorker->WorkerFinished.load() && platform::GetTickCount() < deadline) {
        }
        // The instance cannot go while its thread still uses it.
        TheWorker->LetGoAtUnload();
        try {
          TheWorker->UnloadProfibusDriver();
        } catch (...) {
        }
        DestroyTheWorker();
      }
      break;
    }
    default:
      break;
  }
  return 1;
}

}  // namespace

#if defined(_WIN32)
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
  return DllEntryPoint(instance, reason, reserved);
}
#else
namespace {

__attribute__((constructor(160))) void LibraryAttach() {
  DllEntryPoint(platform::ModuleOfAddress(reinterpret_cast<const void*>(&LibraryAttach)),
                DLL_PROCESS_ATTACH, nullptr);
}

// Without a priority: it runs before the library's exit handlers at unload.
__attribute__((destructor)) void LibraryDetach() {
  DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
#endif
