// platform_probe.dll: the platform layer linked into a DLL, as into the
// project's libraries, for the module and thread tests of
// win32_platform_tests: what the layer finds as its own module, the
// reference PinOwnModule takes, and a worker thread that the DLL lets go
// when it is unloaded (under the loader lock, in DllMain).
#include <windows.h>

#include <atomic>

#include "platform/Module.h"
#include "platform/Thread.h"

namespace {

// Runs until it is told to end, as a library's worker thread does: it
// looks every 50 ms, so that an unload that does not wait for Execute to
// return unmaps the code it sleeps in.
class TWorker : public platform::TThread {
 public:
  TWorker() { Start(); }
  ~TWorker() override { TerminateAndWait(); }
  std::atomic<bool> Running{false};

 protected:
  void Execute() override {
    Running = true;
    while (!Terminated()) ::Sleep(50);
  }
};

TWorker* Worker = nullptr;

}  // namespace

extern "C" __declspec(dllexport) int __stdcall ProbeAdd(int a, int b) { return a + b; }

// platform::ModuleOfAddress of an address in this DLL.
extern "C" __declspec(dllexport) void* __stdcall ProbeOwnModule() {
  return platform::ModuleOfAddress(reinterpret_cast<const void*>(&ProbeAdd));
}

// platform::PinOwnModule called from inside this DLL.
extern "C" __declspec(dllexport) void* __stdcall ProbePinOwnModule() { return platform::PinOwnModule(); }

// Starts the worker; its thread id once Execute runs, or at once when
// waitForIt is 0 (a caller that holds the loader lock keeps the thread from
// beginning).
extern "C" __declspec(dllexport) unsigned __stdcall ProbeStartWorker(int waitForIt) {
  if (Worker == nullptr) Worker = new TWorker;
  while (waitForIt != 0 && !Worker->Running) ::Sleep(1);
  return Worker->ThreadId();
}

// Whether the worker's Execute has begun.
extern "C" __declspec(dllexport) int __stdcall ProbeWorkerRan() { return Worker != nullptr && Worker->Running; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // Unloaded by FreeLibrary (not the process's end): the worker is let go
  // under the loader lock, which its thread needs to end.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr && Worker != nullptr) {
    Worker->Terminate();
    Worker->LetGoAtUnload();
    delete Worker;
    Worker = nullptr;
  }
  return TRUE;
}
