/*
 * Gives a Windows test what it needs from the Wine side: whether Wine is present, the prefix's
 * Linux path read from WINEPREFIX, and a way to start a Linux program by path without waiting for
 * it.
 */
#include "tests/win32/support/WineSide.h"

#include <windows.h>

#include <stdexcept>

#include "tests/win32/support/Paths.h"
#include "tests/win32/support/Text.h"

namespace wuxwin {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string WinePrefix() {
  wchar_t value[MAX_PATH + 1] = {};
  // A value longer than MAX_PATH returns the size it needs and leaves the buffer unfilled, so it
  // counts as no prefix, just as an unset variable (0) does.
  const DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", value, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? Narrow(value) : std::string();
}

void StartUnixProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::invalid_argument("StartUnixProgram: no program");
  std::wstring commandLine;
  // Words are joined by single spaces with no quoting, so an argument containing a blank splits in
  // two.
  for (const auto& a : argv) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += Wide(a);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Wine runs a Linux executable given by its path on drive Z:.
  if (!CreateProcessW(WindowsPath(argv[0]).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + ErrorText(GetLastError()));
  }
  // Both handles are closed at once, because the process is never waited for and its exit code is
  // never read.
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
}

}  // namespace wuxwin
