#include "loader/DllEntry.h"

#include <mutex>

#include "loader/ParamControlStateManager.h"
#include "loader/TransferLock.h"

int DllEntryPoint(platform::HMODULE, int Reason, void* Reserved) {
  switch (Reason) {
    case DLL_PROCESS_ATTACH:
      try {
        if (!TParamControlStateManager::Exists()) TParamControlStateManager::Create();
      } catch (...) {
      }
      return TParamControlStateManager::Exists() ? 1 : -1;
    case DLL_PROCESS_DETACH: {
      // The process is ending (Windows passes a reserved pointer then): the
      // other threads are gone, one of them perhaps inside a transfer that
      // holds the turn, which never comes back. The store is left to the
      // process's end.
      if (Reserved != nullptr) return 1;
      // A transfer still running on another thread finishes first; one on
      // this thread was cut short by the exit and never resumes.
      const platform::TurnUnlessHeldHere turn(TransferLock());
      TParamControlStateManager::Destroy();
      return 1;
    }
    default:
      return 1;
  }
}
