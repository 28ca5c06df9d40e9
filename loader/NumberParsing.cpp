#include "loader/NumberParsing.h"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

size_t SkipSpace(const std::wstring& s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// Sign and magnitude of the number at the start of Token; Overflow when the
// digits exceed 64 bits. False when there is no digit.
bool ReadMagnitude(const std::wstring& Token, bool& Negative, uint64_t& Magnitude, bool& Overflow) {
  size_t i = SkipSpace(Token, 0);
  Negative = false;
  if (i < Token.size() && (Token[i] == L'+' || Token[i] == L'-')) Negative = Token[i++] == L'-';
  Magnitude = 0;
  Overflow = false;
  const size_t first = i;
  for (; i < Token.size() && IsDigit(Token[i]); ++i) {
    const auto digit = static_cast<uint64_t>(Token[i] - L'0');
    if (Magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) Overflow = true;
    Magnitude = Magnitude * 10 + digit;
  }
  return i > first;
}

}  // namespace

uint64_t ParseUInt64(const std::wstring& Token) {
  bool negative = false, overflow = false;
  uint64_t magnitude = 0;
  if (!ReadMagnitude(Token, negative, magnitude, overflow)) return 0;
  if (overflow) return std::numeric_limits<uint64_t>::max();
  return negative ? 0 - magnitude : magnitude;
}

int64_t ParseInt64(const std::wstring& Token) {
  bool negative = false, overflow = false;
  uint64_t magnitude = 0;
  if (!ReadMagnitude(Token, negative, magnitude, overflow)) return 0;
  constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (overflow || magnitude > maxPositive + 1) return std::numeric_limits<int64_t>::min();
    return magnitude == maxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                        : -static_cast<int64_t>(magnitude);
  }
  if (overflow || magnitude > maxPositive) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(magnitude);
}

double ParseScaleFactor(const std::wstring& Token) {
  size_t i = SkipSpace(Token, 0);
  bool negative = false;
  if (i < Token.size() && (Token[i] == L'+' || Token[i] == L'-')) negative = Token[i++] == L'-';
  // The characters a number can hold are ASCII; the first other one ends it.
  std::string text;
  for (; i < Token.size() && Token[i] > L' ' && Token[i] < 0x7F; ++i) {
    text += static_cast<char>(Token[i]);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::invalid_argument || end == text.data() || text.empty() || text[0] == '-' ||
      text[0] == '+') {
    throw std::invalid_argument("not a floating-point number");
  }
  if (error == std::errc::result_out_of_range) throw std::out_of_range("floating-point value out of range");
  return negative ? -value : value;
}

uint16_t ParseWordField(const std::wstring& Token) {
  const int value = std::stoi(Token, nullptr, 10);
  return static_cast<uint16_t>(static_cast<unsigned>(value) & 0xFFFFu);
}

uint32_t ParseMotorTypeNumber(const std::wstring& Text) {
  size_t i = SkipSpace(Text, 0);
  const size_t first = i;
  uint64_t value = 0;
  for (; i < Text.size() && IsDigit(Text[i]); ++i) {
    value = value * 10 + static_cast<uint64_t>(Text[i] - L'0');
    if (value > std::numeric_limits<uint32_t>::max()) throw std::out_of_range("motor type beyond 32 bits");
  }
  if (i == first) throw std::invalid_argument("no motor type number");
  return static_cast<uint32_t>(value);
}
