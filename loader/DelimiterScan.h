#pragma once
// The positions of one delimiter in a text, found 64 bytes at a time as a
// bit mask: a reader that goes through the text token by token takes each
// token's end from here, and does not wait on its own search to know where
// the next token starts.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

class TDelimiterScan {
 public:
  TDelimiterScan(std::string_view Text, char Delimiter) : FText(Text), FDelimiter(Delimiter) {}

  // Position of the next delimiter not yet taken, which it takes; the
  // text's size when none is left.
  size_t Take() {
    while (FMask == 0) {
      if (FNext >= FText.size()) return FText.size();
      ScanBlock();
    }
    const size_t at = FBase + static_cast<size_t>(std::countr_zero(FMask));
    FMask &= FMask - 1;
    return at;
  }

  // Forgets the delimiters before From: the next Take gives the first at
  // or after From.
  void SkipTo(size_t From) {
    if (From >= FNext) {
      FNext = From;
      FMask = 0;
    } else if (From > FBase) {
      FMask &= ~uint64_t{0} << (From - FBase);
    }
  }

 private:
  // The delimiters of the 64 bytes from FNext (fewer at the end).
  void ScanBlock() {
    FBase = FNext;
    const size_t length = FText.size() - FBase < 64 ? FText.size() - FBase : 64;
    const char* const block = FText.data() + FBase;
    uint64_t mask = 0;
    size_t k = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    if (length == 64) {
      const __m128i delimiter = _mm_set1_epi8(FDelimiter);
      for (; k < 64; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k));
        mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, delimiter)))) << k;
      }
    }
#endif
    for (; k < length; ++k) mask |= static_cast<uint64_t>(block[k] == FDelimiter) << k;
    FMask = mask;
    FNext = FBase + length;
  }

  std::string_view FText;
  char FDelimiter;
  size_t FBase = 0;    // position of the block in FMask
  size_t FNext = 0;    // position of the block after it
  uint64_t FMask = 0;  // bit k: a delimiter not yet taken at FBase + k
};
