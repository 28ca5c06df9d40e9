/*
 * Converts between wide text and UTF-8 in both directions, one code point at a time. Where wchar_t
 * has 16 bits, surrogate pairs are joined on the way in and split on the way out. Anything that is
 * not a Unicode scalar value becomes U+FFFD, so malformed input never stops a conversion.
 */
#include "platform/Text.h"

#include <cstdint>

namespace platform {

namespace {

// Each element of wide text is one character where wchar_t has 32 bits;
// with 16 bits a character above U+FFFF takes a surrogate pair.
constexpr bool Utf16 = sizeof(wchar_t) == 2;

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string WideToFileName(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (Utf16 && IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(static_cast<uint32_t>(text[i + 1]))) {
      // Joins the pair and consumes the low half through ++i; e.g. 0xD83D, 0xDE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[++i]) - 0xDC00);
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      // A lone surrogate, or a value above U+10FFFF (possible with 32-bit wchar_t), is replaced
      // here and then encoded as three bytes.
      c = 0xFFFD;
    }
    // The byte count follows the value's range; e.g. U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
    // 0x80|0x29 = 0xA9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring FileNameToWide(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    int extra = 0;
    uint32_t c = 0;
    uint32_t min = 0;
    // The lead byte fixes the count of continuation bytes and its payload mask; min lets overlong
    // forms be rejected, e.g. C0 80 decodes to 0, below 0x80.
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3, min = 0x10000;
    } else {
      // A stray continuation byte or a lead of 0xF8 and above.
      out += L'\uFFFD';
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= n) { ok = false; break; }
      const auto cb = static_cast<unsigned char>(bytes[i + k]);
      if ((cb & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (cb & 0x3F);
    }
    // Only the lead byte is skipped, so the bytes after it are read again as new sequences; e.g. a
    // truncated E2 82 yields two U+FFFD.
    if (!ok || (extra > 0 && c < min) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += L'\uFFFD';
      ++i;
      continue;
    }
    if (Utf16 && c > 0xFFFF) {
      // Inverse of the pairing in WideToFileName.
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

}  // namespace platform
