#include "loader/DllEntry.h"

#include "loader/ParamControlStateManager.h"

int DllEntryPoint(platform::HMODULE, int Reason, void*) {
  switch (Reason) {
    case DLL_PROCESS_ATTACH:
      try {
        if (!TParamControlStateManager::Exists()) TParamControlStateManager::Create();
      } catch (...) {
      }
      return TParamControlStateManager::Exists() ? 1 : -1;
    case DLL_PROCESS_DETACH:
      TParamControlStateManager::Destroy();
      return 1;
    default:
      return 1;
  }
}
