/*
 * Loads the communication and loader libraries from the build folder through the platform layer,
 * then binds five loader exports. It throws at the first library or export that is missing.
 */
#include "tests/support/LoaderLibraries.h"

#include <stdexcept>
#include <type_traits>

#include "platform/Text.h"

namespace wuxtest {

LoaderLibraries LoadLoaderLibraries() {
  const std::wstring bin = platform::FileNameToWide(WUX_BIN_DIR);
  LoaderLibraries libs;
  libs.Com = platform::LoadLibraryW(bin + L"\\Wux_Com_control.dll");
  libs.Loader = platform::LoadLibraryW(bin + L"\\Wux_QvmFileloader.dll");
  // Both loads are tried before either result is checked.
  if (libs.Com == nullptr || libs.Loader == nullptr) throw std::runtime_error("libraries not loadable");
  // The lambda casts each address to the field's own type. A missing export throws and names that
  // export.
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(platform::GetProcAddress(libs.Loader, name));
    if (fn == nullptr) throw std::runtime_error(std::string("loader lacks ") + name);
  };
  bind(libs.SetComDLL, "SetComDLL");
  bind(libs.ConfigureEthernet, "ConfigureEthernet");
  bind(libs.Configure, "Configure");
  bind(libs.wTransferFile, "wTransferFile");
  bind(libs.TransferFile, "TransferFile");
  return libs;
}

}  // namespace wuxtest
