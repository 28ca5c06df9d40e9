#pragma once
// The ANSI code page of the setup files: Windows-1252. Bytes 0x80-0x9F map to
// the characters Windows gives them (0x80 is U+20AC ...); the five bytes it
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 ... U+009D,
// so every byte has a character and every such character a byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

namespace codepage {

// Characters of the bytes 0x80 to 0x9F; the rest of the code page is the
// identity (ASCII below, Latin-1 from 0xA0).
inline constexpr wchar_t HighControlRange[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Byte of every character up to U+2122 (the highest in the code page); 0
// where the code page has none (the character U+0000 is handled apart).
inline constexpr size_t ReverseSize = 0x2123;
constexpr std::array<uint8_t, ReverseSize> MakeReverse() {
  std::array<uint8_t, ReverseSize> r{};
  for (unsigned b = 1; b < 256; ++b) {
    const unsigned ch = (b >= 0x80 && b <= 0x9F) ? static_cast<unsigned>(HighControlRange[b - 0x80]) : b;
    r[ch] = static_cast<uint8_t>(b);
  }
  return r;
}
inline constexpr std::array<uint8_t, ReverseSize> Reverse = MakeReverse();

}  // namespace codepage

// The character of one code-page byte.
inline wchar_t AnsiCharToWide(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return codepage::HighControlRange[byte - 0x80];
  return static_cast<wchar_t>(byte);
}
// The code-page byte of a character; false when the code page lacks it.
inline bool WideCharToAnsi(wchar_t ch, unsigned char& byte) {
  const auto c = static_cast<uint32_t>(ch);
  if (c >= codepage::ReverseSize) return false;
  byte = codepage::Reverse[c];
  return byte != 0 || c == 0;
}

// 8-bit text in the code page to wide text; never fails.
std::wstring AnsiToWide(std::string_view text);
// Wide text to the code page; false (and Out unspecified) when a character
// has no byte in it.
bool WideToAnsi(std::wstring_view text, std::string& Out);
// Wide text to the code page, a character without a byte becoming '?', as
// Windows converts by default.
std::string WideToAnsiLossy(std::wstring_view text);

}  // namespace platform
