#pragma once
// Text of the Windows tests: UTF-8 and UTF-16 (wchar_t is 16 bits there), and
// the system's message for an error code.
#include <windows.h>

#include <string>

namespace wuxwin {

std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
// Text in the ANSI code page, without best-fit replacements; *lossy, when
// given, tells whether a character had none there.
std::string Ansi(const std::wstring& text, bool* lossy = nullptr);
// "text of the error (code N)".
std::string ErrorText(DWORD error);

}  // namespace wuxwin
