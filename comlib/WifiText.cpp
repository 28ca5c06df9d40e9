/*
 * Tests and cuts applied to the bytes a module sent back. Each function only reads the bytes it is
 * given. CountLines and HasLine reuse SplitLines, so they ignore empty lines. StrToIntDef returns
 * the caller's fallback rather than failing.
 */
#include "comlib/WifiText.h"

#include <cstdint>
#include <string_view>

namespace wifitext {

namespace {

// Gives 0 to 15 for a hex digit of either case, else -1. StrToIntDef also uses it for decimal text
// and rejects any digit at or above the base.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool HasOk(const std::string& bytes) {
  // Stopping at size-1 keeps bytes[i + 1] in range. "OK" also matches inside a longer word.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 'O' && bytes[i + 1] == 'K') return true;
  }
  return false;
}

std::vector<std::string> ValueLines(const std::string& bytes) {
  std::vector<std::string> values;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != ':') {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < bytes.size() && bytes[end] != '\r') ++end;
    values.push_back(bytes.substr(i + 1, end - i - 1));
    // Resuming past the carriage return keeps any ':' inside a value in it: "+X:a:b\r\nOK" gives
    // one value "a:b".
    i = end + 1;
  }
  return values;
}

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : bytes) {
    // A "\r\n" pair yields no empty line, because an empty current is never pushed.
    if (c == '\r' || c == '\n') {
      if (!current.empty()) lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

int CountLines(const std::string& bytes, const std::string& line) {
  int count = 0;
  for (const std::string& l : SplitLines(bytes)) {
    if (l == line) ++count;
  }
  return count;
}

bool HasLine(const std::string& bytes, const std::string& line) { return CountLines(bytes, line) > 0; }

bool HasStartupLine(const std::string& bytes) {
  constexpr std::string_view Startup = "+STARTUP\r";
  // Searching again from at + 1 finds a later match at a line start after one in mid-line.
  for (size_t at = bytes.find(Startup); at != std::string::npos; at = bytes.find(Startup, at + 1)) {
    if (at == 0 || bytes[at - 1] == '\r' || bytes[at - 1] == '\n') return true;
  }
  return false;
}

int StrToIntDef(const std::string& text, int fallback) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return fallback;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0 || d >= base) return fallback;
    value = value * base + d;
    // Checked after each digit, so the value stays within 32 bits and the next multiply cannot
    // overflow.
    if (value > 0xFFFFFFFFull) return fallback;
  }
  if (base == 10) {
    // "-2147483648" passes; "2147483648" gives the fallback.
    if (value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return fallback;
    return negative ? static_cast<int>(-static_cast<int64_t>(value)) : static_cast<int>(value);
  }
  // Hexadecimal numbers fill the 32 bits as they are.
  const int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(value));
  // "$FFFFFFFF" gives -1, and "-$FFFFFFFF" gives 1.
  return negative ? static_cast<int>(-static_cast<int64_t>(bits)) : bits;
}

}  // namespace wifitext
