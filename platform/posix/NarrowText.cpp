// File names are UTF-8 here, in the 8-bit calls as everywhere.
#include "platform/Text.h"

namespace platform {

std::wstring NarrowFileNameToWide(const std::string& bytes) { return FileNameToWide(bytes); }

std::string WideToNarrowFileName(const std::wstring& text) { return WideToFileName(text); }

}  // namespace platform
