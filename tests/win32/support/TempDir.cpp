/*
 * Makes a new folder in the Windows temporary folder and removes it with everything inside when
 * the object is destroyed. The name joins the prefix, the process id and a counter shared by all
 * instances in the process.
 */
#include "tests/win32/support/TempDir.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "tests/win32/support/Text.h"

namespace wuxwin {

TempDir::TempDir(const std::wstring& prefix) {
  // The counter is atomic, so threads creating folders at the same time get different numbers.
  static std::atomic<unsigned> count{0};
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // A result above MAX_PATH would mean the buffer was too small, so it is treated as a failure
  // like 0.
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed: " + ErrorText(GetLastError()));
  for (;;) {
    path_ = std::wstring(base) + prefix + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(count++);
    if (CreateDirectoryW(path_.c_str(), nullptr)) return;
    const DWORD error = GetLastError();
    // A folder that already exists moves on to the next number; any other error throws.
    if (error != ERROR_ALREADY_EXISTS) {
      throw std::runtime_error("cannot make " + Narrow(path_) + ": " + ErrorText(error));
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
  // left in place.
  std::filesystem::remove_all(std::filesystem::path(path_), ec);
}

}  // namespace wuxwin
