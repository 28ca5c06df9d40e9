#pragma once
// Conversions between wide text and the UTF-8 bytes the file system uses.
#include <string>

namespace platform {

// Wide text (UCS-4 here) to UTF-8; a value that is not a Unicode scalar
// becomes U+FFFD.
std::string WideToFileName(const std::wstring& text);
// UTF-8 to wide text; a malformed sequence becomes U+FFFD.
std::wstring FileNameToWide(const std::string& bytes);

}  // namespace platform
