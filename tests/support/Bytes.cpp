/*
 * Helpers that write bytes out as hex, build byte vectors from lists or counting runs, and widen
 * ASCII text.
 */
#include "tests/support/Bytes.h"

#include <cstdio>
#include <numeric>

namespace wuxtest {

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Room for two hex digits and the terminating null.
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    if (i) out += ' ';
    out += b;
  }
  return out;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int v : list) out.push_back(static_cast<uint8_t>(v));
  return out;
}

std::vector<uint8_t> Sequence(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  // iota on uint8_t wraps, so 255 is followed by 0.
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Each char is widened by its value alone, which keeps ASCII text unchanged.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace wuxtest
