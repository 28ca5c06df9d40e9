/*
 * Loads the communication library with dlopen and fills every export pointer declared in the
 * header by looking up its own name. Unload closes the handle and reports how long that took. The
 * destructor unloads only objects of Object lifetime.
 */
#include "tests/support/ComLibrary.h"

#include <dlfcn.h>

#include <chrono>

namespace wuxtest {

std::string ComLibraryPath() { return WUX_BIN_DIR "/Wux_Com_control.so"; }

ComLibrary::~ComLibrary() {
  if (lifetime_ == Lifetime::Object) Unload();
}

bool ComLibrary::Load(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    error_ = std::string("dlopen: ") + dlerror();
    return false;
  }
  error_.clear();
  // Each result is cast to the member's own pointer type, and each missing name adds a line, so
  // all missing exports are reported, not just the first.
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
    if (fn == nullptr) error_ += std::string(error_.empty() ? "" : "\n") + "missing export " + name;
  };
#define WUX_BIND_EXPORT(name) bind(name, #name);
  WUX_COM_EXPORTS(WUX_BIND_EXPORT)
#undef WUX_BIND_EXPORT
  return error_.empty();
}

int64_t ComLibrary::Unload() {
  if (handle_ == nullptr) return 0;
  // The clock starts before dlclose, so the time includes the library's detach path.
  const auto start = std::chrono::steady_clock::now();
  dlclose(handle_);
  handle_ = nullptr;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace wuxtest
