#pragma once
// A DLL loaded by path, as a caller of the project's libraries loads them
// (LoadLibraryExW; the DLL's own folder is searched first for the DLLs it
// imports), freed at the end.
//
//   wuxwin::Library com(wuxwin::WindowsPath(WUX_BIN_DIR "/Wux_Com_control.dll"));
//   auto version = com.Get<int(__stdcall*)()>("GetDLLVersion");
#include <windows.h>

#include <string>

namespace wuxwin {

class Library {
 public:
  // Throws std::runtime_error naming the path and the system's reason.
  explicit Library(const std::wstring& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE Handle() const { return module_; }
  // The export of that name; nullptr when there is none.
  FARPROC Find(const char* name) const { return GetProcAddress(module_, name); }
  // The export as a function of type F; throws when there is none.
  template <class F>
  F Get(const char* name) const {
    // Through void (*)(), which any function pointer type may be cast from
    // and to without a warning.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(Require(name)));
  }

 private:
  FARPROC Require(const char* name) const;

  std::wstring path_;
  HMODULE module_;
};

}  // namespace wuxwin
