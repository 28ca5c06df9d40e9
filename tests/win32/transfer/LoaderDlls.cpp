/*
 * Loads the communication library and the loader DLL, binds the loader's exports to typed function
 * pointers, and frees both modules when the object ends. A failure at any step throws after
 * releasing whatever was already loaded.
 */
#include "tests/win32/transfer/LoaderDlls.h"

#include <stdexcept>

#include "tests/win32/support/Paths.h"
#include "tests/win32/support/Text.h"

namespace wintransfer {

namespace {

HMODULE Load(const std::wstring& path) {
  const HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    throw std::runtime_error("cannot load " + wuxwin::Narrow(path) + ": " + wuxwin::ErrorText(GetLastError()));
  }
  return module;
}

// A template, so one helper fits each export's own pointer type, which is deduced from entry.
template <class F>
void Bind(HMODULE module, const char* name, F& entry) {
  const FARPROC proc = GetProcAddress(module, name);
  if (proc == nullptr) throw std::runtime_error(std::string("the loader exports no ") + name);
  // Through void (*)(), which any function pointer converts from and to.
  entry = reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

std::wstring BinFolder() { return wuxwin::WindowsPath(WUX_BIN_DIR); }

LoaderDlls::LoaderDlls(const std::wstring& folder) {
  // Com is loaded first, outside the try, so the catch can always free it. Loader is freed there
  // only if its own load succeeded.
  Com = Load(folder + L"\\Wux_Com_control.dll");
  try {
    Loader = Load(folder + L"\\Wux_QvmFileloader.dll");
    Bind(Loader, "GetDLLVersion", GetDLLVersion);
    Bind(Loader, "SetComDLL", SetComDLL);
    Bind(Loader, "Configure", Configure);
    Bind(Loader, "ConfigureAddr", ConfigureAddr);
    Bind(Loader, "TransferFile", TransferFile);
    Bind(Loader, "ConfigureEthernet", ConfigureEthernet);
    Bind(Loader, "wTransferFile", wTransferFile);
  } catch (...) {
    if (Loader != nullptr) FreeLibrary(Loader);
    FreeLibrary(Com);
    throw;
  }
}

LoaderDlls::~LoaderDlls() {
  // Freed in reverse order of loading.
  FreeLibrary(Loader);
  FreeLibrary(Com);
}

}  // namespace wintransfer
