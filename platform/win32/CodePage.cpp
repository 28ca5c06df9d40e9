// The system's ANSI code page (CP_ACP) through MultiByteToWideChar and
// WideCharToMultiByte.
#include "platform/CodePage.h"

#include <windows.h>

#include <array>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace platform {

namespace {

// The code page byte by byte, looked up once: the readers ask for one
// character at a time.
struct TByteTable {
  std::array<wchar_t, 256> Char{};
  // Byte of each character that a single byte gives; 0 where none does
  // (U+0000 is handled apart).
  std::array<uint8_t, 65536> Byte{};

  TByteTable() {
    for (unsigned b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t ch = 0;
      if (b != 0 && ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &byte, 1, &ch, 1) != 1) {
        Char[b] = 0xFFFD;
        continue;
      }
      Char[b] = ch;
      const auto c = static_cast<uint16_t>(ch);
      if (b != 0 && Byte[c] == 0) Byte[c] = static_cast<uint8_t>(b);
    }
  }
};

const TByteTable& Table() {
  static const TByteTable table;
  return table;
}

int Length(size_t size) {
  if (size > static_cast<size_t>(INT_MAX)) throw std::length_error("text too long for the code page");
  return static_cast<int>(size);
}

// Flags and the used-default report as the code page allows them: a system
// whose ANSI code page is UTF-8 takes neither, and reports a character that
// UTF-8 cannot hold (a lone surrogate) as a failure with
// WC_ERR_INVALID_CHARS instead.
std::string ToAnsi(std::wstring_view text, DWORD flags, BOOL* usedDefault) {
  if (text.empty()) return std::string();
  if (::GetACP() == CP_UTF8) {
    flags = usedDefault != nullptr ? WC_ERR_INVALID_CHARS : 0;
    usedDefault = nullptr;
  }
  const int n = ::WideCharToMultiByte(CP_ACP, flags, text.data(), Length(text.size()), nullptr, 0, nullptr,
                                      usedDefault);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_ACP, flags, text.data(), Length(text.size()), out.data(), n, nullptr, usedDefault);
  }
  return out;
}

}  // namespace

wchar_t AnsiCharToWide(unsigned char byte) { return Table().Char[byte]; }

bool WideCharToAnsi(wchar_t ch, unsigned char& byte) {
  if (ch == 0) {
    byte = 0;
    return true;
  }
  byte = Table().Byte[static_cast<uint16_t>(ch)];
  return byte != 0;
}

std::wstring AnsiToWide(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), Length(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), Length(text.size()), out.data(), n);
  return out;
}

bool WideToAnsi(std::wstring_view text, std::string& Out) {
  BOOL usedDefault = FALSE;
  Out = ToAnsi(text, WC_NO_BEST_FIT_CHARS, &usedDefault);
  return usedDefault == FALSE && (text.empty() || !Out.empty());
}

std::string WideToAnsiLossy(std::wstring_view text) { return ToAnsi(text, 0, nullptr); }

}  // namespace platform
