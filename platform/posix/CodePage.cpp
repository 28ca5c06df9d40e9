#include "platform/CodePage.h"

namespace platform {

std::wstring AnsiToWide(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    out[i] = AnsiCharToWide(static_cast<unsigned char>(text[i]));
  }
  return out;
}

bool WideToAnsi(std::wstring_view text, std::string& Out) {
  Out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = 0;
    if (!WideCharToAnsi(text[i], b)) return false;
    Out[i] = static_cast<char>(b);
  }
  return true;
}

std::string WideToAnsiLossy(std::wstring_view text) {
  std::string out(text.size(), '?');
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = 0;
    if (WideCharToAnsi(text[i], b)) out[i] = static_cast<char>(b);
  }
  return out;
}

}  // namespace platform
