#include "loader/Utilities.h"

#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>

#include "loader/Assert.h"
#include "loader/SharedMutex.h"
#include "platform/CodePage.h"

#if defined(__SSE2__) && defined(__x86_64__)
#define WUX_UTILITIES_SSE2 1
#include <emmintrin.h>
#endif

std::shared_ptr<std::mutex> utilitiesnb_mutex;

namespace {

// Guards the first-use creation of utilitiesnb_mutex.
std::mutex CreationLock;

std::shared_ptr<std::mutex> ConversionMutex() {
  std::lock_guard<std::mutex> lock(CreationLock);
  if (!utilitiesnb_mutex) {
    std::shared_ptr<std::mutex> copy = utilitiesnb_mutex;
    utilitiesnb_mutex = GetOrCreateSharedMutex(copy);
  }
  return utilitiesnb_mutex;
}

class EConversion : public std::runtime_error {
 public:
  EConversion() : std::runtime_error("text cannot be converted") {}
};

// Bytes of the UTF-8 form of a character of the model; 0 for one outside it
// (above U+FFFF or a surrogate).
size_t Utf8Length(uint32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c <= 0xFFFF && (c < 0xD800 || c > 0xDFFF)) return 3;
  return 0;
}

std::string EncodeUtf8(std::wstring_view text) {
  size_t length = 0;
  for (wchar_t wc : text) {
    const size_t n = Utf8Length(static_cast<uint32_t>(wc));
    if (n == 0) throw EConversion();
    length += n;
  }
  std::string out(length, '\0');
  size_t n = 0;
  for (wchar_t wc : text) {
    const auto c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[n++] = static_cast<char>(0xC0 | (c >> 6));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out[n++] = static_cast<char>(0xE0 | (c >> 12));
      out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes text into out (sized for one character per byte); false when the
// bytes are not UTF-8 of the model.
bool DecodeUtf8Into(std::string_view text, std::wstring& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  wchar_t* o = out.data();
  size_t i = 0;
  while (i < size) {
    const unsigned b = p[i];
    if (b < 0x80) {
      *o++ = static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      if (i + 1 >= size || (p[i + 1] & 0xC0) != 0x80) return false;
      *o++ = static_cast<wchar_t>(((b & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu));
      i += 2;
      continue;
    }
    if (b >= 0xE0 && b <= 0xEF) {
      if (i + 2 >= size || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
      const uint32_t c = ((b & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return false;  // overlong, surrogate
      *o++ = static_cast<wchar_t>(c);
      i += 3;
      continue;
    }
    return false;  // stray continuation byte, overlong lead, or above U+FFFF
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return true;
}

// The character whose UTF-8 form starts at Bytes (Left of them readable):
// its byte in the code page, and the number of bytes it takes; 0 when the
// bytes there are not UTF-8 of the model or the code page lacks the
// character (surrogates among them).
inline size_t DecodeAnsiChar(const unsigned char* Bytes, size_t Left, unsigned char& Byte) {
  const unsigned b = Bytes[0];
  if (b < 0x80) {
    Byte = static_cast<unsigned char>(b);
    return 1;
  }
  uint32_t c = 0;
  size_t length = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    if (Left < 2 || (Bytes[1] & 0xC0) != 0x80) return 0;
    c = ((b & 0x1Fu) << 6) | (Bytes[1] & 0x3Fu);
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    if (Left < 3 || (Bytes[1] & 0xC0) != 0x80 || (Bytes[2] & 0xC0) != 0x80) return 0;
    c = ((b & 0x0Fu) << 12) | ((Bytes[1] & 0x3Fu) << 6) | (Bytes[2] & 0x3Fu);
    if (c < 0x800) return 0;  // overlong
    length = 3;
  } else {
    return 0;  // stray continuation byte, overlong lead, or above U+FFFF
  }
  return platform::WideCharToAnsi(static_cast<wchar_t>(c), Byte) ? length : 0;
}

#ifdef WUX_UTILITIES_SSE2
// Number of bits set in each byte value.
constexpr std::array<uint8_t, 256> MakeBitCounts() {
  std::array<uint8_t, 256> counts{};
  for (unsigned v = 1; v < 256; ++v) counts[v] = static_cast<uint8_t>(counts[v >> 1] + (v & 1));
  return counts;
}
constexpr std::array<uint8_t, 256> BitCounts = MakeBitCounts();

// DecodeUtf8ToAnsiInPlace sixteen bytes at a time from I while 18 bytes are
// left, for text such as compressed bytes, in which characters of one and
// two bytes follow each other at random, so that a branch per character
// would go the wrong way every other time. ASCII and the two-byte forms of
// U+00A0-U+00FF (C2 A0 to C3 BF), which the code page keeps as they are,
// are converted for all sixteen lanes at once; the bytes of the characters
// that start in the block are packed without a branch; the other
// characters are decoded one by one. Taken adds up the bytes that the
// characters take (a character may reach two bytes past the block).
void DecodeBlocks(unsigned char* P, size_t Size, size_t& I, size_t& N, size_t& Taken, bool& Bad) {
  const __m128i highTwoBits = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i continuation = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i minusOne = _mm_set1_epi8(-1), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
  const __m128i leadC2 = _mm_set1_epi8(static_cast<char>(0xC2)), leadC3 = _mm_set1_epi8(static_cast<char>(0xC3));
  const __m128i fromA0 = _mm_set1_epi8(static_cast<char>(0xA0));
  alignas(16) unsigned char first[16], second[16], third[16];
  for (; I + 18 <= Size; I += 16) {
    const auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + at)); };
    const __m128i b0 = load(I), b1 = load(I + 1), b2 = load(I + 2);
    const __m128i continues = _mm_cmpeq_epi8(_mm_and_si128(b0, highTwoBits), continuation);
    const __m128i ascii = _mm_cmpgt_epi8(b0, minusOne);
    const __m128i secondContinues = _mm_cmpeq_epi8(_mm_and_si128(b1, highTwoBits), continuation);
    const __m128i latinLead = _mm_or_si128(
        _mm_cmpeq_epi8(b0, leadC3), _mm_and_si128(_mm_cmpeq_epi8(b0, leadC2), _mm_cmpeq_epi8(_mm_max_epu8(b1, fromA0), b1)));
    const __m128i latin = _mm_and_si128(latinLead, secondContinues);
    // C2 xx is the byte xx, C3 xx the byte xx + 0x40.
    const __m128i latinValue = _mm_add_epi8(b1, _mm_slli_epi16(_mm_and_si128(b0, one), 6));
    const __m128i values = _mm_or_si128(_mm_and_si128(ascii, b0), _mm_andnot_si128(ascii, latinValue));
    const __m128i lengths = _mm_or_si128(_mm_and_si128(ascii, one), _mm_and_si128(latin, two));
    const __m128i sums = _mm_sad_epu8(lengths, _mm_setzero_si128());
    Taken += static_cast<size_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    const unsigned starts = ~static_cast<unsigned>(_mm_movemask_epi8(continues)) & 0xFFFF;
    const unsigned others = starts & ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ascii, latin)));
    // Every lane is written; only a start moves on, so the next start's
    // byte replaces what a continuation lane wrote. The lanes are taken
    // from two registers, as stores through P might alias a memory copy.
    const size_t blockStart = N;
    const auto lanes = [&](uint64_t Values, unsigned Starts) {
#pragma GCC unroll 8
      for (unsigned k = 0; k < 8; ++k) {
        P[N] = static_cast<unsigned char>(Values >> (8 * k));
        N += (Starts >> k) & 1;
      }
    };
    lanes(static_cast<uint64_t>(_mm_cvtsi128_si64(values)), starts);
    lanes(static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(values, values))), starts >> 8);
    if (others != 0) {
      _mm_store_si128(reinterpret_cast<__m128i*>(first), b0);
      _mm_store_si128(reinterpret_cast<__m128i*>(second), b1);
      _mm_store_si128(reinterpret_cast<__m128i*>(third), b2);
      for (unsigned rest = others; rest != 0; rest &= rest - 1) {
        const auto k = static_cast<unsigned>(std::countr_zero(rest));
        const unsigned before = starts & ((1u << k) - 1);
        const unsigned char bytes[3] = {first[k], second[k], third[k]};
        unsigned char byte = 0;
        const size_t length = DecodeAnsiChar(bytes, 3, byte);
        Bad |= length == 0;
        P[blockStart + BitCounts[before & 0xFF] + BitCounts[before >> 8]] = byte;
        Taken += length;
      }
    }
  }
}
#endif

// Decodes UTF-8 as DecodeUtf8Into does and writes each character's byte in
// the code page over the text, which never grows: a character takes one
// byte there and at least one in UTF-8. False when the bytes are not UTF-8
// of the model or a character has no byte in the code page.
bool DecodeUtf8ToAnsiInPlace(std::string& text) {
  auto* p = reinterpret_cast<unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0, n = 0;
  // The bytes the decoded characters take: the size of the text exactly
  // when no continuation byte stands where a character should start.
  size_t taken = 0;
  bool bad = false;
#ifdef WUX_UTILITIES_SSE2
  DecodeBlocks(p, size, i, n, taken, bad);
  // Past the continuation bytes of the last block's characters.
  while (i < size && (p[i] & 0xC0) == 0x80) ++i;
#endif
  while (i < size) {
    unsigned char byte = 0;
    const size_t length = DecodeAnsiChar(p + i, size - i, byte);
    if (length == 0) return false;
    p[n++] = byte;
    i += length;
    taken += length;
  }
  if (bad || taken != size) return false;
  text.resize(n);
  return true;
}

std::wstring DecodeUtf8(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  if (!DecodeUtf8Into(text, out)) throw EConversion();
  return out;
}

}  // namespace

std::string WideToUtf8(std::wstring_view Text) {
  std::shared_ptr<std::mutex> m = ConversionMutex();
  LOADER_ASSERT(utilitiesnb_mutex != nullptr && "m == nullptr", "utilities", 706);
  try {
    std::lock_guard<std::mutex> lock(*m);
    return EncodeUtf8(Text);
  } catch (...) {
    return std::string();
  }
}

std::wstring Utf8ToWide(std::string_view Text) {
  std::shared_ptr<std::mutex> m = ConversionMutex();
  LOADER_ASSERT(utilitiesnb_mutex != nullptr && "m == nullptr", "utilities", 690);
  try {
    std::lock_guard<std::mutex> lock(*m);
    return DecodeUtf8(Text);
  } catch (...) {
    return std::wstring();
  }
}

bool Utf8ToAnsi(std::string& Text) {
  std::shared_ptr<std::mutex> m = ConversionMutex();
  LOADER_ASSERT(utilitiesnb_mutex != nullptr && "m == nullptr", "utilities", 690);
  try {
    std::lock_guard<std::mutex> lock(*m);
    return DecodeUtf8ToAnsiInPlace(Text);
  } catch (...) {
    return false;
  }
}
