#pragma once
// The ANSI code page of the setup files: Windows-1252. Bytes 0x80-0x9F map to
// the characters Windows gives them (0x80 is U+20AC ...); the five bytes it
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 ... U+009D,
// so every byte has a character and every such character a byte.
#include <string>
#include <string_view>

namespace platform {

// The character of one code-page byte.
wchar_t AnsiCharToWide(unsigned char byte);
// The code-page byte of a character; false when the code page lacks it.
bool WideCharToAnsi(wchar_t ch, unsigned char& byte);

// 8-bit text in the code page to wide text; never fails.
std::wstring AnsiToWide(std::string_view text);
// Wide text to the code page; false (and Out unspecified) when a character
// has no byte in it.
bool WideToAnsi(std::wstring_view text, std::string& Out);
// Wide text to the code page, a character without a byte becoming '?', as
// Windows converts by default.
std::string WideToAnsiLossy(std::wstring_view text);

}  // namespace platform
