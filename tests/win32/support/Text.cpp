/*
 * Converts text between UTF-8 and UTF-16, and into the ANSI code page, with the Win32 conversion
 * calls. Each conversion makes two passes: the first asks for the length, and the second fills a
 * buffer of exactly that size. Empty input returns an empty string before any call is made.
 * ErrorText turns a Win32 error code into the system's message in UTF-8, with the code appended.
 */
#include "tests/win32/support/Text.h"

namespace wuxwin {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // A null output buffer with size 0 makes the call return the needed count. Because the input
  // length is passed explicitly, no terminator is counted or written.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Ansi(const std::wstring& text, bool* lossy) {
  BOOL usedDefault = FALSE;
  // The used-default flag is requested only on the sizing pass, and only when the caller asked for
  // it.
  BOOL* const used = lossy != nullptr ? &usedDefault : nullptr;
  if (lossy != nullptr) *lossy = false;
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, used);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  if (lossy != nullptr) *lossy = usedDefault != FALSE;
  return out;
}

std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates text, and n is its length without the
  // terminator. A code with no message leaves message empty.
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : L"";
  if (text != nullptr) LocalFree(text);
  // Trailing CR, LF and blanks are cut so that the code follows the text on the same line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return (message.empty() ? "error" : Narrow(message)) + " (code " + std::to_string(error) + ")";
}

}  // namespace wuxwin
