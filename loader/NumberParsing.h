#pragma once
// Number conversions of the setup-file parser. Each reads wide text or 8-bit
// code-page text alike: the characters a number is made of are ASCII in both.
#include <cstdint>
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
