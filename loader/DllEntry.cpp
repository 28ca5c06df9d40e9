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
