#include "loader/Tokenizer.h"

#if defined(__SSE2__) && defined(__x86_64__)
#define WUX_TOKENIZER_SSE2 1
#include <emmintrin.h>
#endif

size_t CountByteRuns(std::string_view Text, char Delimiter) {
  // A run starts at each non-delimiter byte whose previous byte is a
  // delimiter (or that comes first).
  size_t runs = 0;
  bool previousDelimiter = true;  // before the text counts as a delimiter
  size_t i = 0;
#ifdef WUX_TOKENIZER_SSE2
  // Sixteen bytes at a time: a byte of 0xFF marks a delimiter, and a run
  // start is a non-delimiter whose left neighbour (the byte shifted in
  // from the previous block for the first) is one. Each start subtracts
  // -1 from its lane's counter, which the sum of absolute differences
  // adds up before a lane could overflow.
  const __m128i delimiter = _mm_set1_epi8(Delimiter);
  __m128i carry = _mm_cvtsi32_si128(previousDelimiter ? 0xFF : 0);
  __m128i counts = _mm_setzero_si128();
  size_t inCounts = 0;
  for (; i + 16 <= Text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + i));
    const __m128i delimiters = _mm_cmpeq_epi8(bytes, delimiter);
    const __m128i before = _mm_or_si128(_mm_slli_si128(delimiters, 1), carry);
    counts = _mm_sub_epi8(counts, _mm_andnot_si128(delimiters, before));
    carry = _mm_srli_si128(delimiters, 15);
    if (++inCounts == 255) {
      const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
      runs += static_cast<size_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
      counts = _mm_setzero_si128();
      inCounts = 0;
    }
  }
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  runs += static_cast<size_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  previousDelimiter = _mm_cvtsi128_si32(carry) != 0;
#endif
  for (; i < Text.size(); ++i) {
    const bool delimiter = Text[i] == Delimiter;
    runs += !delimiter && previousDelimiter;
    previousDelimiter = delimiter;
  }
  return runs;
}

std::wstring& TrimChar(std::wstring& Text, wchar_t Ch) {
  const size_t first = Text.find_first_not_of(Ch);
  if (first == std::wstring::npos) {
    Text.clear();
    return Text;
  }
  Text.erase(Text.find_last_not_of(Ch) + 1);
  Text.erase(0, first);
  return Text;
}

TTokenizer::TTokenizer(std::wstring Text, wchar_t Delimiter, bool KeepLeadingEmpty)
    : FText(std::move(Text)),
      FDelimiter(1, Delimiter),
      FDelimiterChar(Delimiter),
      FKeepLeadingEmpty(KeepLeadingEmpty) {}

bool TTokenizer::NextToken() {
  auto position = static_cast<size_t>(FPosition);
  std::wstring_view token;
  const bool found = NextTokenOf(std::wstring_view(FText), FDelimiterChar, FKeepLeadingEmpty, position, token);
  FPosition = static_cast<int>(position);
  if (found) FToken.assign(token);
  return found;
}

void TTokenizer::AllTokens(std::vector<std::wstring>& Tokens) {
  Tokens.clear();
  if (FText == FDelimiter && FKeepLeadingEmpty) {
    Tokens.emplace_back();
    return;
  }
  while (NextToken()) Tokens.push_back(FToken);
}

std::vector<std::wstring> SplitText(const std::wstring& Text, wchar_t Delimiter) {
  std::vector<std::wstring> tokens;
  TTokenizer(Text, Delimiter, true).AllTokens(tokens);
  return tokens;
}
