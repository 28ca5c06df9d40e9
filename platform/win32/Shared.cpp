/*
 * Turns forward slashes into backslashes, and fetches the system's text for an error code with its
 * trailing line end trimmed.
 */
#include "platform/win32/Shared.h"

namespace platform {

std::wstring Backslashed(const std::wstring& path) {
  std::wstring p = path;
  for (auto& c : p) {
    if (c == L'/') c = L'\\';
  }
  return p;
}

std::string SystemMessage(DWORD error, bool dropFinalStop) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  // An error the system has no text for, such as 12345, gives "error 12345".
  std::string message = n > 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  // Repeated trimming turns "Access is denied.\r\n" into "Access is denied" when dropFinalStop is
  // set.
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' ||
                              (dropFinalStop && message.back() == '.'))) {
    message.pop_back();
  }
  return message;
}

}  // namespace platform
