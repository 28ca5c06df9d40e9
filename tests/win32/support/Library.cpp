/*
 * Loads the DLL in the constructor and frees it in the destructor. Require backs the header's Get
 * and turns a missing export into an exception naming the DLL's path.
 */
#include "tests/win32/support/Library.h"

#include <stdexcept>

#include "tests/win32/support/Text.h"

namespace wuxwin {

Library::Library(const std::wstring& path)
    : path_(path), module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
  // GetLastError is read right after the failed load, before the message is built.
  if (module_ == nullptr) throw std::runtime_error("cannot load " + Narrow(path) + ": " + ErrorText(GetLastError()));
}

Library::~Library() { FreeLibrary(module_); }

FARPROC Library::Require(const char* name) const {
  const FARPROC proc = Find(name);
  if (proc == nullptr) throw std::runtime_error(Narrow(path_) + " exports no " + name);
  return proc;
}

}  // namespace wuxwin
