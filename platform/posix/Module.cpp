/*
 * Maps module loading, symbol lookup, module paths and file tests onto dlopen, dlsym, dladdr and
 * stat. Each path first goes through Slashed and WideToFileName; LibraryPath also swaps a trailing
 * ".dll" for ".so". LoadLibraryW and PinOwnModule keep a reference on what they open.
 * GetModuleHandleW and ModuleOfAddress close again at once, so they only report a module that is
 * already loaded. AtLibraryExit ties a handler to this module's unloading rather than to the
 * program's end.
 */
#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cwctype>
#include <string_view>

#include "platform/Text.h"

namespace platform {

namespace {

// Only backslashes change, so "lib\\motor.dll" becomes "lib/motor.dll" and all other characters
// stay as they are.
std::wstring Slashed(const std::wstring& path) {
  std::wstring p = path;
  for (auto& c : p) {
    if (c == L'\\') c = L'/';
  }
  return p;
}

}  // namespace

std::string NativePath(const std::wstring& path) { return WideToFileName(Slashed(path)); }

std::string LibraryPath(const std::wstring& path) {
  std::wstring p = Slashed(path);
  constexpr std::wstring_view dll = L".dll";
  if (p.size() >= dll.size()) {
    std::wstring tail = p.substr(p.size() - dll.size());
    // Only the tail is lowered, for the test; "Lib\\Motor.DLL" gives "Lib/Motor.so", while
    // "a.dllx" or a name under four characters is kept.
    for (auto& c : tail) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
    if (tail == dll) p = p.substr(0, p.size() - dll.size()) + L".so";
  }
  return WideToFileName(p);
}

std::filesystem::path FileSystemPath(const std::wstring& path) { return std::filesystem::path(NativePath(path)); }

HMODULE LoadLibraryW(const std::wstring& path) {
  if (path.empty()) return nullptr;
  // RTLD_NOW resolves every symbol here, so a missing one fails the load instead of a later call;
  // RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
  return dlopen(LibraryPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

// False for a null handle as well as when dlclose reports an error.
bool FreeLibrary(HMODULE module) { return module != nullptr && dlclose(module) == 0; }

std::wstring GetModuleFileNameW(HMODULE module) {
  if (module == nullptr) {
    char buf[PATH_MAX];
    // A null handle stands for the program itself; readlink writes no terminator, so exactly n
    // bytes are taken.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::wstring();
    return FileNameToWide(std::string(buf, static_cast<size_t>(n)));
  }
  link_map* map = nullptr;
  // The link map's l_name is the path the loader used for the module; any failure gives an empty
  // string.
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return std::wstring();
  }
  return FileNameToWide(map->l_name);
}

HMODULE ModuleOfAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  HMODULE h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);  // keep the count as it was; the module stays loaded
  return h;
}

HMODULE GetModuleHandleW(const std::wstring& path) {
  if (path.empty()) return nullptr;
  HMODULE h = dlopen(LibraryPath(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);  // no reference kept
  return h;
}

namespace {
// An address inside the module this code is linked into.
void OwnModuleMarker() {}
}  // namespace

// The handle is never closed here, so the reference it holds keeps this library loaded past other
// dlclose calls.
HMODULE PinOwnModule() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&OwnModuleMarker), &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  // Only a library loaded by name is found again by its name; the program
  // itself is never unloaded anyway.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace platform

// The C++ run-time's registration of exit handlers by module, and this
// module's own handle for it.
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* module);
extern void* __dso_handle;

namespace platform {

bool AtLibraryExit(void (*Handler)(void*), void* Argument) {
  // Passing this module's __dso_handle makes the run-time call Handler when this module is
  // unloaded, or at exit if it never is.
  return __cxa_atexit(Handler, Argument, &__dso_handle) == 0;
}

// Anything but a directory counts, devices and FIFOs included; stat follows symbolic links.
bool FileExists(const std::wstring& path) {
  struct stat st{};
  return !path.empty() && stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RegularFileExists(const std::wstring& path) {
  struct stat st{};
  return !path.empty() && stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::wstring& path) {
  struct stat st{};
  return !path.empty() && stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty path fails without calling chdir.
bool SetCurrentDirectoryW(const std::wstring& path) {
  return !path.empty() && chdir(NativePath(path).c_str()) == 0;
}

}  // namespace platform
