/*
 * Converts Linux build paths into the paths Wine shows, and finds the running program's folder.
 */
#include "tests/win32/support/Paths.h"

#include <windows.h>

#include <vector>

#include "tests/win32/support/Text.h"

namespace wuxwin {

std::wstring WindowsPath(const std::string& linuxPath) {
  std::wstring path = Wide(linuxPath);
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  // Only absolute paths get "Z:" in front: "/a/b" becomes "Z:\a\b", while "a/b" becomes "a\b".
  return !linuxPath.empty() && linuxPath[0] == '/' ? L"Z:" + path : path;
}

std::wstring OwnFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result equal to the buffer size means the path was cut off, so the buffer is doubled and
    // the call repeated.
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      return path.substr(0, path.find_last_of(L"\\/"));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace wuxwin
