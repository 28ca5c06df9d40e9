#pragma once
// Helpers the Windows implementations of platform/ share.
#include <windows.h>

#include <string>

namespace platform {

// The separators as Windows' own calls want them.
std::wstring Backslashed(const std::wstring& path);

// The system's text for an error, without its line end (and, with
// dropFinalStop, without its final stop); "error <n>" when there is none.
std::string SystemMessage(DWORD error, bool dropFinalStop);

}  // namespace platform
