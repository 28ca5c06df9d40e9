// The system's 8-bit calls take file names in the ANSI code page.
#include "platform/CodePage.h"
#include "platform/Text.h"

namespace platform {

std::wstring NarrowFileNameToWide(const std::string& bytes) { return AnsiToWide(bytes); }

std::string WideToNarrowFileName(const std::wstring& text) { return WideToAnsiLossy(text); }

}  // namespace platform
