#include "loader/DllEntry.h"

#include <mutex>

#include "loader/ParamControlStateManager.h"
#include "loader/TransferLock.h"

int DllEntryPoint(platform::HMODULE, int Reason, void*) {
  switch (Reason) {
    case DLL_PROCESS_ATTACH:
      try {
        if (!TParamControlStateManager::Exists()) TParamControlStateManager::Create();
      } catch (...) {
      }
      return TParamControlStateManager::Exists() ? 1 : -1;
    case DLL_PROCESS_DETACH: {
      // A transfer still running on another thread finishes first. At
      // process exit the exit handler has waited for it and holds the lock.
      std::unique_lock<platform::TurnLock> turn(TransferLock(), std::defer_lock);
      if (!TransfersHeld()) turn.lock();
      TParamControlStateManager::Destroy();
      return 1;
    }
    default:
      return 1;
  }
}
