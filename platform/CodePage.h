#pragma once
// The ANSI code page: the 8-bit text of setup files and of the libraries'
// 8-bit texts. On Windows it is the system's (CP_ACP). On Linux it is fixed
// to Windows-1252, the code page of the systems the setup files are written
// on: bytes 0x80-0x9F map to the characters Windows gives them (0x80 is
// U+20AC ...), and the five bytes it leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to U+0081 ... U+009D, so every byte has a character and
// every such character a byte. Windows' own single-byte code pages keep that
// rule as well.
#include <string>
#include <string_view>

namespace platform {

// The character of one code-page byte. (A byte that only begins a character
// of a double-byte code page has none alone: U+FFFD.)
wchar_t AnsiCharToWide(unsigned char byte);
// The code-page byte of a character; false when the code page lacks it.
bool WideCharToAnsi(wchar_t ch, unsigned char& byte);

// 8-bit text in the code page to wide text; never fails.
std::wstring AnsiToWide(std::string_view text);
// Wide text to the code page; false (and Out unspecified) when a character
// has no byte in it.
bool WideToAnsi(std::wstring_view text, std::string& Out);
// Wide text to the code page, as Windows converts by default: a character
// without a byte becomes '?' (on Windows, one with a close match in the
// code page becomes that).
std::string WideToAnsiLossy(std::wstring_view text);

}  // namespace platform
