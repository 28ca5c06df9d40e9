#include "loader/Tokenizer.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Number of bytes of Word with their high bit set, where no other bit is:
// the bits moved to the bytes' low ends and summed into the top byte by one
// multiplication (a popcount without the processor's instruction).
size_t CountHighBits(uint64_t Word) {
  return static_cast<size_t>(((Word >> 7) * 0x0101010101010101ull) >> 56);
}

}  // namespace

size_t CountByteRuns(std::string_view Text, char Delimiter) {
  // A run starts at each non-delimiter byte whose previous byte is a
  // delimiter (or that comes first). Per 64-bit word, read little-endian so
  // that byte k is bits 8k..8k+7: the high bit of each byte marks a
  // delimiter.
  constexpr uint64_t High = 0x8080808080808080ull;
  const auto delimiter = static_cast<unsigned char>(Delimiter);
  size_t runs = 0;
  uint64_t previousDelimiter = 0x80;  // before the text counts as a delimiter
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= Text.size(); i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, Text.data() + i, 8);
      const uint64_t delimiters = MatchingBytes(word, delimiter);
      const uint64_t before = (delimiters << 8) | previousDelimiter;
      runs += CountHighBits(~delimiters & High & before);
      previousDelimiter = delimiters >> 56;
    }
  }
  bool inRun = previousDelimiter == 0;
  for (; i < Text.size(); ++i) {
    const bool inside = Text[i] != Delimiter;
    runs += inside && !inRun;
    inRun = inside;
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
