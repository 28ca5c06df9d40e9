/*
 * Implements the setup parser's number conversions once as templates over the character type, each
 * then exposed for wide and 8-bit text. ReadMagnitude is the shared core: it skips white space,
 * takes a sign and accumulates decimal digits into 64 bits, flagging overflow. The integer parsers
 * turn that flag and the sign into clamped or wrapped results, and the word-field parser into
 * exceptions. The scale-factor parser tries the exact plain-decimal path first and falls back to
 * std::from_chars on a narrow copy.
 */
#include "loader/NumberParsing.h"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace {

template <class TChar>
bool IsSpace(TChar c) {
  // White space as the C locale sees it: blank, plus the codes 9 to 13 (tab, newline, vertical
  // tab, form feed, carriage return).
  return c == ' ' || (c >= '\t' && c <= '\r');
}
template <class TChar>
bool IsDigit(TChar c) {
  return c >= '0' && c <= '9';
}

template <class TChar>
const TChar* SkipSpace(const TChar* p, const TChar* end) {
  while (p != end && IsSpace(*p)) ++p;
  return p;
}

// Sign and magnitude of the number at the start of Token; Overflow when the
// digits exceed 64 bits. False when there is no digit.
template <class TChar>
bool ReadMagnitude(std::basic_string_view<TChar> Token, bool& Negative, uint64_t& Magnitude, bool& Overflow) {
  const TChar* p = SkipSpace(Token.data(), Token.data() + Token.size());
  const TChar* const end = Token.data() + Token.size();
  Negative = false;
  if (p != end && (*p == '+' || *p == '-')) Negative = *p++ == '-';
  const TChar* const first = p;
  // Nineteen digits always fit in 64 bits; only longer numbers need a test.
  const TChar* const safeEnd = end - p > 19 ? p + 19 : end;
  uint64_t magnitude = 0;
  for (; p != safeEnd && IsDigit(*p); ++p) magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
  bool overflow = false;
  // Digits past the nineteenth are checked; once overflow is set, the magnitude keeps wrapping,
  // and every caller then ignores it in favour of the flag.
  for (; p != end && IsDigit(*p); ++p) {
    constexpr uint64_t limit = std::numeric_limits<uint64_t>::max() / 10;  // ...551615
    const auto digit = static_cast<uint64_t>(*p - '0');
    // With magnitude 1844674407370955161 (the limit), a digit 6 would give 18446744073709551616,
    // one past the maximum, so overflow is flagged.
    if (magnitude > limit || (magnitude == limit && digit > 5)) overflow = true;
    magnitude = magnitude * 10 + digit;
  }
  Magnitude = magnitude;
  Overflow = overflow;
  // True only when a digit followed the optional sign, so a lone "-" or text without digits gives
  // false.
  return p != first;
}

template <class TChar>
uint64_t UInt64Of(std::basic_string_view<TChar> Token) {
  bool negative = false, overflow = false;
  uint64_t magnitude = 0;
  if (!ReadMagnitude(Token, negative, magnitude, overflow)) return 0;
  if (overflow) return std::numeric_limits<uint64_t>::max();
  // A negative value wraps modulo 2^64: "-1" gives 18446744073709551615.
  return negative ? 0 - magnitude : magnitude;
}

template <class TChar>
int64_t Int64Of(std::basic_string_view<TChar> Token) {
  bool negative = false, overflow = false;
  uint64_t magnitude = 0;
  if (!ReadMagnitude(Token, negative, magnitude, overflow)) return 0;
  constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // A magnitude of 9223372036854775808 lands here and gives INT64_MIN, which is exactly its
    // value; larger ones clamp to it.
    if (overflow || magnitude > maxPositive) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(magnitude);
  }
  if (overflow || magnitude > maxPositive) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(magnitude);
}

template <class TChar>
double ScaleFactorOf(std::basic_string_view<TChar> Token) {
  const TChar* const end = Token.data() + Token.size();
  const TChar* p = SkipSpace(Token.data(), end);
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // A number is made of ASCII characters; the first other one ends it.
  const TChar* last = p;
  while (last != end && *last > ' ' && *last < 0x7F) ++last;
  const auto n = static_cast<size_t>(last - p);
  double value = 0;
  // The fast path takes up to 15 digits with up to 22 decimals and no exponent; text after the
  // number is ignored, as from_chars below ignores it.
  if (plain::ReadDecimal(p, last, value)) return negative ? -value : value;
  char buffer[128];
  std::string longText;
  const char* text = buffer;
  // from_chars reads only char, so the range is narrowed: tokens under 128 characters go into the
  // stack buffer, longer ones into a string.
  if (n < sizeof buffer) {
    for (size_t k = 0; k < n; ++k) buffer[k] = static_cast<char>(p[k]);
  } else {
    for (size_t k = 0; k < n; ++k) longText += static_cast<char>(p[k]);
    text = longText.data();
  }
  // The sign was taken already and from_chars accepts no "+", so a second sign such as "--1" is
  // refused here, as is an empty range.
  if (n == 0 || text[0] == '+' || text[0] == '-') throw std::invalid_argument("not a floating-point number");
  const auto [stop, error] = std::from_chars(text, text + n, value);
  if (error == std::errc::invalid_argument || stop == text) throw std::invalid_argument("not a floating-point number");
  if (error == std::errc::result_out_of_range) throw std::out_of_range("floating-point value out of range");
  return negative ? -value : value;
}

template <class TChar>
uint16_t WordFieldOf(std::basic_string_view<TChar> Token) {
  bool negative = false, overflow = false;
  uint64_t magnitude = 0;
  if (!ReadMagnitude(Token, negative, magnitude, overflow)) throw std::invalid_argument("not an integer");
  // The int range: magnitudes up to 2147483648 when negative, 2147483647 otherwise.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (overflow || magnitude > limit) throw std::out_of_range("integer beyond the int range");
  const auto value = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
  // Only the low 16 bits are kept: "-1" becomes 0xFFFF and "70000" becomes 4464.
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

namespace {

template <class TChar>
uint32_t MotorTypeNumberOf(std::basic_string_view<TChar> Text) {
  const TChar* const end = Text.data() + Text.size();
  const TChar* p = SkipSpace(Text.data(), end);
  const TChar* const first = p;
  uint64_t value = 0;
  // No sign is accepted, and the limit is tested after every digit, so the 64-bit sum never
  // exceeds (2^32 - 1) * 10 + 9.
  for (; p != end && IsDigit(*p); ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > std::numeric_limits<uint32_t>::max()) throw std::out_of_range("motor type beyond 32 bits");
  }
  // A sign or other non-digit after the white space means no digit was read: "-5" throws
  // invalid_argument.
  if (p == first) throw std::invalid_argument("no motor type number");
  return static_cast<uint32_t>(value);
}

}  // namespace

uint32_t ParseMotorTypeNumber(std::wstring_view Text) { return MotorTypeNumberOf(Text); }
uint32_t ParseMotorTypeNumber(std::string_view Text) { return MotorTypeNumberOf(Text); }
