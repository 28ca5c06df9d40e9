/*
 * Splits paths alike on every system, with '/' and '\' both separators: ExtractFileDir(L"a/b\\c")
 * gives "a/b".
 */
#include "platform/Module.h"

namespace platform {

bool IsPathDelimiter(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring ExtractFileDir(const std::wstring& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathDelimiter(path[i - 1])) return path.substr(0, i - 1);
  }
  return std::wstring();
}

}  // namespace platform
