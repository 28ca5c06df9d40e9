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
      // At process exit the exit handler has waited for a running transfer
      // and holds the lock already.
      if (TransfersHeld()) {
        TParamControlStateManager::Destroy();
        return 1;
      }
      // A transfer still running on another thread finishes first.
      std::lock_guard<platform::TurnLock> turn(TransferLock());
      TParamControlStateManager::Destroy();
      return 1;
    }
    default:
      return 1;
  }
}
