#pragma once
// Number conversions of the setup-file parser. Each reads wide text or 8-bit
// code-page text alike: the characters a number is made of are ASCII in both.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The 64-bit integer at the start of Token, read as a decimal stream
// extraction reads it: leading white space skipped, an optional sign, the
// digits up to the first other character. Never fails: no number gives 0, a
// value beyond the type's range gives its limit, and a negative value read
// as unsigned wraps around.
uint64_t ParseUInt64(std::wstring_view Token);
uint64_t ParseUInt64(std::string_view Token);
int64_t ParseInt64(std::wstring_view Token);
int64_t ParseInt64(std::string_view Token);

// A record's scale factor: the standard text-to-double conversion with "."
// as decimal point whatever the locale (leading white space, an optional
// sign, decimal or exponent notation, inf and nan). Throws
// std::invalid_argument when Token holds no number, std::out_of_range when
// the value is beyond a double.
double ParseScaleFactor(std::wstring_view Token);
double ParseScaleFactor(std::string_view Token);

// A record's byte count or bit number: the standard text-to-int conversion in
// base 10 (leading white space, an optional sign, the digits), then its low
// 16 bits. Throws std::invalid_argument when Token holds no number,
// std::out_of_range beyond the int range.
uint16_t ParseWordField(std::wstring_view Token);
uint16_t ParseWordField(std::string_view Token);

// The motor-type number of a "Motor type" line: leading white space, then
// the decimal digits up to the first other character, at most 32 bits.
// Throws std::invalid_argument without a digit, std::out_of_range beyond
// 32 bits.
uint32_t ParseMotorTypeNumber(std::wstring_view Text);
uint32_t ParseMotorTypeNumber(std::string_view Text);

// The record reader's fast path, for fields as a setup file writes them.
// A plain integer is an optional "-" and 1 to 15 decimal digits; the token
// "-123" or "123" of a field that a ";" ends after the digits is read by
// ParseUInt64, ParseInt64 and ParseWordField exactly as its sign and digits,
// which ReadPlainInteger finds with two 64-bit loads instead of a loop per
// character. It reads the plain integer at the start of Text, up to the
// first character that is not a digit, and gives the number of characters
// read (sign included) in Length. The PlainReadAhead bytes from Text on must
// be readable. False when Text does not start with a plain integer.
inline constexpr size_t PlainReadAhead = 24;
inline bool ReadPlainInteger(const char* Text, bool& Negative, uint64_t& Magnitude, size_t& Length);
// A plain decimal is an optional "-", then digits with an optional point
// and digits (at least one digit, at most 15, at most 22 after the point),
// and no exponent; for a token that is one, ParseScaleFactor gives the value
// ReadPlainDecimal finds. It reads the plain decimal from Text up to the
// first character that cannot continue it, moving Text there. False when
// Text does not start with one.
inline bool ReadPlainDecimal(const char*& Text, const char* End, double& Value);

namespace plain {

template <class TChar>
bool IsDigit(TChar c) {
  return c >= '0' && c <= '9';
}

// Each byte of Word that is not a decimal digit has a bit set: its high
// nibble is not 3, or its low nibble plus 6 carries into the high nibble
// (no carry crosses into the next byte).
inline uint64_t NonDigitBytes(uint64_t Word) {
  const uint64_t highNibble = (Word & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull;
  const uint64_t lowAbove9 = ((Word & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull;
  return highNibble | lowAbove9;
}

// The number written by the eight digits of Word, the first in its lowest
// byte: pairs, then quadruples, then the eight combined by multiplications.
inline uint64_t EightDigits(uint64_t Word) {
  Word = (Word & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
  Word = (Word & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
  return (Word & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32;
}

inline constexpr uint64_t PowersOfTen[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
// Powers of ten that a double holds exactly.
inline constexpr double ExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The plain decimal from P up to the first character that cannot continue
// it (or End): digits, an optional point and digits, and no exponent after
// them. Its value is the integer of the digits divided by a power of ten,
// both exact, so the one correctly rounded division gives what the full
// conversion gives. Moves P past the number; false for any other text.
template <class TChar>
bool ReadDecimal(const TChar*& P, const TChar* End, double& Value) {
  const TChar* p = P;
  uint64_t digits = 0;
  int count = 0, decimals = 0;
  for (; p != End && IsDigit(*p); ++p, ++count) digits = digits * 10 + static_cast<uint64_t>(*p - '0');
  if (p != End && *p == '.') {
    for (++p; p != End && IsDigit(*p); ++p, ++count, ++decimals) digits = digits * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (count == 0 || count > 15 || decimals > 22) return false;
  if (p != End && (*p == 'e' || *p == 'E')) return false;  // an exponent may follow
  Value = static_cast<double>(digits) / ExactPowersOfTen[decimals];
  P = p;
  return true;
}

}  // namespace plain

inline bool ReadPlainInteger(const char* Text, bool& Negative, uint64_t& Magnitude, size_t& Length) {
  if constexpr (std::endian::native != std::endian::little) return false;  // the words are read little-endian
  Negative = *Text == '-';
  const char* p = Text + Negative;
  uint64_t first = 0;
  std::memcpy(&first, p, 8);  // the first character is the lowest byte
  // The first non-digit: the lowest byte with a bit of NonDigitBytes.
  if (const uint64_t stops = plain::NonDigitBytes(first)) {
    const auto digits = static_cast<unsigned>(std::countr_zero(stops) / 8);
    if (digits == 0) return false;
    Magnitude = plain::EightDigits(first << (64 - 8 * digits));
    Length = Negative + digits;
    return true;
  }
  uint64_t second = 0;
  std::memcpy(&second, p + 8, 8);
  const uint64_t stops = plain::NonDigitBytes(second);
  if (stops == 0) return false;  // 16 digits or more
  const auto digits = static_cast<unsigned>(std::countr_zero(stops) / 8);
  Magnitude = plain::EightDigits(first) * plain::PowersOfTen[digits] +
              (digits == 0 ? 0 : plain::EightDigits(second << (64 - 8 * digits)));
  Length = Negative + 8 + digits;
  return true;
}

inline bool ReadPlainDecimal(const char*& Text, const char* End, double& Value) {
  const char* p = Text;
  const bool negative = p != End && *p == '-';
  p += negative;
  if (!plain::ReadDecimal(p, End, Value)) return false;
  if (negative) Value = -Value;
  Text = p;
  return true;
}
