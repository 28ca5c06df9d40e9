#pragma once
// Number conversions of the setup-file parser.
#include <cstdint>
#include <string>

// The 64-bit integer at the start of Token, read as a decimal stream
// extraction reads it: leading white space skipped, an optional sign, the
// digits up to the first other character. Never fails: no number gives 0, a
// value beyond the type's range gives its limit, and a negative value read
// as unsigned wraps around.
uint64_t ParseUInt64(const std::wstring& Token);
int64_t ParseInt64(const std::wstring& Token);

// A record's scale factor: the standard text-to-double conversion with "."
// as decimal point whatever the locale (leading white space, an optional
// sign, decimal or exponent notation, inf and nan). Throws
// std::invalid_argument when Token holds no number, std::out_of_range when
// the value is beyond a double.
double ParseScaleFactor(const std::wstring& Token);

// A record's byte count or bit number: the standard text-to-int conversion in
// base 10, then its low 16 bits. Throws std::invalid_argument when Token
// holds no number, std::out_of_range beyond the int range.
uint16_t ParseWordField(const std::wstring& Token);

// The motor-type number of a "Motor type" line: leading white space, then
// the decimal digits up to the first other character, at most 32 bits.
// Throws std::invalid_argument without a digit, std::out_of_range beyond
// 32 bits.
uint32_t ParseMotorTypeNumber(const std::wstring& Text);
