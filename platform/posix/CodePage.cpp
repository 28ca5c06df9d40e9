#include "platform/CodePage.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

// Characters of the bytes 0x80 to 0x9F; the rest of the code page is the
// identity (ASCII below, Latin-1 from 0xA0).
constexpr wchar_t HighControlRange[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Byte of every character up to U+2122 (the highest in the code page); 0
// where the code page has none (the character U+0000 is handled apart).
constexpr size_t ReverseSize = 0x2123;
constexpr std::array<uint8_t, ReverseSize> MakeReverse() {
  std::array<uint8_t, ReverseSize> r{};
  for (unsigned b = 1; b < 256; ++b) {
    const unsigned ch = (b >= 0x80 && b <= 0x9F) ? static_cast<unsigned>(HighControlRange[b - 0x80]) : b;
    r[ch] = static_cast<uint8_t>(b);
  }
  return r;
}
constexpr std::array<uint8_t, ReverseSize> Reverse = MakeReverse();

}  // namespace

wchar_t AnsiCharToWide(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return HighControlRange[byte - 0x80];
  return static_cast<wchar_t>(byte);
}

bool WideCharToAnsi(wchar_t ch, unsigned char& byte) {
  const auto c = static_cast<uint32_t>(ch);
  if (c >= ReverseSize) return false;
  byte = Reverse[c];
  return byte != 0 || c == 0;
}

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
