#pragma once
// Conversions between wide text and 8-bit text.
#include <string>

namespace platform {

// Wide text to UTF-8. Wide text is UTF-32 on Linux (32-bit wchar_t) and
// UTF-16 on Windows, where a surrogate pair is one character; a value that
// is not a Unicode scalar (a lone surrogate) becomes U+FFFD.
std::string WideToFileName(const std::wstring& text);
// UTF-8 to wide text (a character above U+FFFF as a surrogate pair where
// wchar_t has 16 bits); a malformed sequence becomes U+FFFD.
std::wstring FileNameToWide(const std::string& bytes);

// A file name in the 8-bit form that the system's 8-bit calls take, as the
// libraries' 8-bit exports (SetDllPath, TransferFile) receive it and the
// console program prints it: UTF-8 on Linux, the ANSI code page on Windows.
std::wstring NarrowFileNameToWide(const std::string& bytes);
// The other way; on Windows a character without a byte in the code page
// becomes the code page's nearest one, else '?'.
std::string WideToNarrowFileName(const std::wstring& text);

}  // namespace platform
