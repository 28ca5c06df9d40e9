/*
 * Implements the trimming and splitting helpers. TTokenizer keeps its text and an int position,
 * steps through the text with NextTokenOf, and copies each token it yields.
 */
#include "loader/Tokenizer.h"

size_t CountByteRuns(std::string_view Text, char Delimiter) {
  // A run starts at each non-delimiter byte that comes first or follows a
  // delimiter.
  size_t runs = 0;
  bool previousDelimiter = true;
  for (const char c : Text) {
    const bool delimiter = c == Delimiter;
    // Example: ";a;;b;" has runs starting at "a" and "b", giving 2.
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
  // The tail is cut first, so first still indexes the same character when the head is cut.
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
  // The position is held as an int between calls and widened for NextTokenOf.
  auto position = static_cast<size_t>(FPosition);
  std::wstring_view token;
  const bool found = NextTokenOf(std::wstring_view(FText), FDelimiterChar, FKeepLeadingEmpty, position, token);
  FPosition = static_cast<int>(position);
  if (found) FToken.assign(token);
  return found;
}

void TTokenizer::AllTokens(std::vector<std::wstring>& Tokens) {
  Tokens.clear();
  // A text that is only the delimiter needs this case: NextTokenOf finds no non-delimiter
  // character and returns before its leading-empty rule.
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
