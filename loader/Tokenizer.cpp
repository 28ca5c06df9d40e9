#include "loader/Tokenizer.h"

std::wstring& TrimChar(std::wstring& Text, wchar_t Ch) {
  const size_t first = Text.find_first_not_of(Ch);
  if (first == std::wstring::npos) {
    Text.clear();
    return Text;
  }
  const size_t last = Text.find_last_not_of(Ch);
  Text.erase(last + 1);
  Text.erase(0, first);
  return Text;
}

TTokenizer::TTokenizer(std::wstring Text, wchar_t Delimiter, bool KeepLeadingEmpty)
    : FText(std::move(Text)),
      FDelimiter(1, Delimiter),
      FDelimiterChar(Delimiter),
      FKeepLeadingEmpty(KeepLeadingEmpty) {}

bool TTokenizer::NextToken() {
  const size_t length = FText.size();
  const auto position = static_cast<size_t>(FPosition);
  if (position >= length) return false;
  const size_t c = FText.find_first_not_of(FDelimiterChar, position);
  if (c == std::wstring::npos) {
    FPosition = static_cast<int>(length);
    return false;
  }
  if (FKeepLeadingEmpty && position == 0 && FText[0] == FDelimiterChar) {
    FToken.clear();
    FPosition = 1;
    return true;
  }
  const size_t e = FText.find(FDelimiterChar, c);
  if (e == std::wstring::npos) {
    FToken.assign(FText, c);
    FPosition = static_cast<int>(length);
  } else {
    FToken.assign(FText, c, e - c);
    FPosition = static_cast<int>(e);
  }
  return true;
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
