#include "loader/NumberParsing.h"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace {

template <class TChar>
bool IsSpace(TChar c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
template <class TChar>
bool IsDigit(TChar c) {
  return c >= '0' && c <= '9';
}

template <class TChar>
size_t SkipSpace(std::basic_string_view<TChar> s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// Sign and magnitude of the number at the start of Token; Overflow when the
// digits exceed 64 bits. False when there is no digit.
template <class TChar>
bool ReadMagnitude(std::basic_string_view<TChar> Token, bool& Negative, uint64_t& Magnitude, bool& Overflow) {
  size_t i = SkipSpace(Token, 0);
  Negative = false;
  if (i < Token.size() && (Token[i] == '+' || Token[i] == '-')) Negative = Token[i++] == '-';
  Magnitude = 0;
  Overflow = false;
  const size_t first = i;
  // Nineteen digits always fit in 64 bits; only longer numbers need a test.
  const size_t safeEnd = first + 19 < Token.size() ? first + 19 : Token.size();
  for (; i < safeEnd && IsDigit(Token[i]); ++i) Magnitude = Magnitude * 10 + static_cast<uint64_t>(Token[i] - '0');
  for (; i < Token.size() && IsDigit(Token[i]); ++i) {
    constexpr uint64_t limit = std::numeric_limits<uint64_t>::max() / 10;  // ...551615
    const auto digit = static_cast<uint64_t>(Token[i] - '0');
    if (Magnitude > limit || (Magnitude == limit && digit > 5)) Overflow = true;
    Magnitude = Magnitude * 10 + digit;
  }
  return i > first;
}

template <class TChar>
uint64_t UInt64Of(std::basic_string_view<TChar> Token) {
  bool negative = false, overflow = false;
  uint64_t magnitude = 0;
  if (!ReadMagnitude(Token, negative, magnitude, overflow)) return 0;
  if (overflow) return std::numeric_limits<uint64_t>::max();
  return negative ? 0 - magnitude : magnitude;
}

template <class TChar>
int64_t Int64Of(std::basic_string_view<TChar> Token) {
  bool negative = false, overflow = false;
  uint64_t magnitude = 0;
  if (!ReadMagnitude(Token, negative, magnitude, overflow)) return 0;
  constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (overflow || magnitude > maxPositive) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(magnitude);
  }
  if (overflow || magnitude > maxPositive) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(magnitude);
}

template <class TChar>
double ScaleFactorOf(std::basic_string_view<TChar> Token) {
  size_t i = SkipSpace(Token, 0);
  bool negative = false;
  if (i < Token.size() && (Token[i] == '+' || Token[i] == '-')) negative = Token[i++] == '-';
  // A number is made of ASCII characters; the first other one ends it.
  char buffer[128];
  std::string longText;
  size_t n = 0;
  for (size_t k = i; k < Token.size() && Token[k] > ' ' && Token[k] < 0x7F; ++k) ++n;
  const char* text = buffer;
  if (n < sizeof buffer) {
    for (size_t k = 0; k < n; ++k) buffer[k] = static_cast<char>(Token[i + k]);
  } else {
    for (size_t k = 0; k < n; ++k) longText += static_cast<char>(Token[i + k]);
    text = longText.data();
  }
  if (n == 0 || text[0] == '+' || text[0] == '-') throw std::invalid_argument("not a floating-point number");
  double value = 0;
  const auto [end, error] = std::from_chars(text, text + n, value);
  if (error == std::errc::invalid_argument || end == text) throw std::invalid_argument("not a floating-point number");
  if (error == std::errc::result_out_of_range) throw std::out_of_range("floating-point value out of range");
  return negative ? -value : value;
}

template <class TChar>
uint16_t WordFieldOf(std::basic_string_view<TChar> Token) {
  bool negative = false, overflow = false;
  uint64_t magnitude = 0;
  if (!ReadMagnitude(Token, negative, magnitude, overflow)) throw std::invalid_argument("not an integer");
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (overflow || magnitude > limit) throw std::out_of_range("integer beyond the int range");
  const auto value = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
  return static_cast<uint16_t>(value & 0xFFFFu);
}

}  // namespace

uint64_t ParseUInt64(std::wstring_view Token) { return UInt64Of(Token); }
uint64_t ParseUInt64(std::string_view Token) { return UInt64Of(Token); }
int64_t ParseInt64(std::wstring_view Token) { return Int64Of(Token); }
int64_t ParseInt64(std::string_view Token) { return Int64Of(Token); }
double ParseScaleFactor(std::wstring_view Token) { return ScaleFactorOf(Token); }
double ParseScaleFactor(std::string_view Token) { return ScaleFactorOf(Token); }
uint16_t ParseWordField(std::wstring_view Token) { return WordFieldOf(Token); }
uint16_t ParseWordField(std::string_view Token) { return WordFieldOf(Token); }

uint32_t ParseMotorTypeNumber(std::wstring_view Text) {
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
