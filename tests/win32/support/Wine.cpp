/*
 * Detects Wine by looking up the wine_get_version export in the ntdll already loaded into the
 * process.
 */
#include "tests/win32/support/Wine.h"

#include <windows.h>

namespace wuxwin {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace wuxwin
