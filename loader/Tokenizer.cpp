#include "loader/Tokenizer.h"

#include <cstdint>
#include <cstring>

size_t CountByteRuns(std::string_view Text, char Delimiter) {
  // A run starts at each non-delimiter byte whose previous byte is a
  // delimiter (or that comes first). Per 64-bit word: the high bit of each
  // byte marks a delimiter, exactly (no carries between bytes).
  constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t High = 0x8080808080808080ull;
  const uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(Delimiter);
  size_t runs = 0;
  uint64_t previousDelimiter = 0x80;  // before the text counts as a delimiter
  size_t i = 0;
  for (; i + 8 <= Text.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, Text.data() + i, 8);  // little-endian: byte k is bits 8k..8k+7
    const uint64_t x = word ^ pattern;
    const uint64_t delimiter = ~(((x & Low7) + Low7) | x) & High;
    const uint64_t before = (delimiter << 8) | previousDelimiter;
    runs += static_cast<size_t>(__builtin_popcountll(~delimiter & High & before));
    previousDelimiter = delimiter >> 56;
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
