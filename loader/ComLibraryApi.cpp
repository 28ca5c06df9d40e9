/*
 * Fills the shared table of communication-library entries from a module's exports and tells the
 * caller whether the library can be used. Every entry is looked up before any check, so a module
 * lacking one entry still has all the others bound. The checks then report the first missing
 * required entry in a fixed order. Only when all sixteen are present is setCacheStatus called.
 */
#include "loader/ComLibraryApi.h"

TComLibraryApiTable TComLibraryApi;

namespace {

// Plain function-pointer entries take the looked-up address directly; a missing export leaves them
// null.
template <class TEntry>
void Lookup(platform::HMODULE Module, const char* Name, TEntry& Entry) {
  Entry = reinterpret_cast<TEntry>(platform::GetProcAddress(Module, Name));
}

// Chosen over the general overload for TSharedEntry members (GetDLLVersion) as the more
// specialized template; the address goes through operator=(Fn) and is stored atomically.
template <class Fn>
void Lookup(platform::HMODULE Module, const char* Name, TSharedEntry<Fn>& Entry) {
  Entry = reinterpret_cast<Fn>(platform::GetProcAddress(Module, Name));
}

}  // namespace

TBindResult BindComLibrary(platform::HMODULE ComLibrary) {
  TComLibraryApiTable& api = TComLibraryApi;
  Lookup(ComLibrary, "GetDLLVersion", api.GetDLLVersion);
  Lookup(ComLibrary, "setCacheStatus", api.setCacheStatus);
  Lookup(ComLibrary, "GetRegister", api.GetRegister);
  Lookup(ComLibrary, "GetNetXRegister", api.GetNetXRegister);
  Lookup(ComLibrary, "PutNetXRegister", api.PutNetXRegister);
  Lookup(ComLibrary, "SetModuleTypeSelection", api.SetModuleTypeSelection);
  Lookup(ComLibrary, "PortConfigure", api.PortConfigure);
  Lookup(ComLibrary, "Configure", api.Configure);
  Lookup(ComLibrary, "ConfigureEthernet", api.ConfigureEthernet);
  Lookup(ComLibrary, "SetAddress", api.SetAddress);
  Lookup(ComLibrary, "WriteRegister16", api.WriteRegister16);
  Lookup(ComLibrary, "ReadRegister", api.ReadRegister);
  Lookup(ComLibrary, "WriteRegister", api.WriteRegister);
  Lookup(ComLibrary, "ReadNetXRegister", api.ReadNetXRegister);
  Lookup(ComLibrary, "WriteNetXRegister", api.WriteNetXRegister);
  Lookup(ComLibrary, "ClosePort", api.ClosePort);
  Lookup(ComLibrary, "CloseAll", api.CloseAll);
  Lookup(ComLibrary, "Put_ePLC", api.Put_ePLC);
  Lookup(ComLibrary, "cmd_set_defaults", api.cmd_set_defaults);
  Lookup(ComLibrary, "cmd_write_flash", api.cmd_write_flash);
  Lookup(ComLibrary, "cmd_entersafemode", api.cmd_entersafemode);
  Lookup(ComLibrary, "cmd_exitsafemode", api.cmd_exitsafemode);
  Lookup(ComLibrary, "SetMotorTypeSelection", api.SetMotorTypeSelection);

  // Configure and ConfigureEthernet share one code, so the result cannot tell which was missing;
  // with several missing, the first check that fails decides, e.g. ReadRegister and CloseAll both
  // absent gives brNoReadRegister (-7).
  if (api.Configure == nullptr) return brNoConfigure;
  if (api.ConfigureEthernet == nullptr) return brNoConfigure;
  if (api.ReadRegister == nullptr) return brNoReadRegister;
  if (api.WriteRegister == nullptr) return brNoWriteRegister;
  if (api.ReadNetXRegister == nullptr) return brNoReadNetXRegister;
  if (api.WriteNetXRegister == nullptr) return brNoWriteNetXRegister;
  if (api.CloseAll == nullptr) return brNoCloseAll;
  if (api.Put_ePLC == nullptr) return brNoPut_ePLC;
  if (api.cmd_set_defaults == nullptr) return brNoSetDefaults;
  if (api.cmd_write_flash == nullptr) return brNoWriteFlash;
  if (api.cmd_entersafemode == nullptr) return brNoEnterSafeMode;
  if (api.cmd_exitsafemode == nullptr) return brNoExitSafeMode;
  if (api.SetMotorTypeSelection == nullptr) return brNoSetMotorType;
  if (api.GetNetXRegister == nullptr) return brNoGetNetXRegister;
  if (api.PutNetXRegister == nullptr) return brNoPutNetXRegister;
  if (api.setCacheStatus == nullptr) return brNoSetCacheStatus;

  // Reached only when every check passed, so setCacheStatus is never called through a null entry.
  api.setCacheStatus(true);
  return brOk;
}
