#pragma once
// Blank trimming and splitting at one character, as the setup-file parser
// uses them.
#include <string>
#include <string_view>
#include <vector>

// Removes every leading, then every trailing copy of Ch; returns Text.
std::wstring& TrimChar(std::wstring& Text, wchar_t Ch);
// The same on a view.
template <class TChar>
std::basic_string_view<TChar> TrimView(std::basic_string_view<TChar> Text, TChar Ch) {
  const size_t first = Text.find_first_not_of(Ch);
  if (first == Text.npos) return Text.substr(0, 0);
  return Text.substr(first, Text.find_last_not_of(Ch) - first + 1);
}

// One step of the splitting rules: the token after Position (a view into
// Text) and the position after it; false at the end. Runs of delimiters act
// as one separator and a trailing delimiter yields nothing; with
// KeepLeadingEmpty a delimiter at the very start yields one empty token.
template <class TChar>
bool NextTokenOf(std::basic_string_view<TChar> Text, TChar Delimiter, bool KeepLeadingEmpty,
                 size_t& Position, std::basic_string_view<TChar>& Token) {
  const size_t length = Text.size();
  if (Position >= length) return false;
  const size_t c = Text.find_first_not_of(Delimiter, Position);
  if (c == Text.npos) {
    Position = length;
    return false;
  }
  if (KeepLeadingEmpty && Position == 0 && Text[0] == Delimiter) {
    Token = Text.substr(0, 0);
    Position = 1;
    return true;
  }
  const size_t e = Text.find(Delimiter, c);
  if (e == Text.npos) {
    Token = Text.substr(c);
    Position = length;
  } else {
    Token = Text.substr(c, e - c);
    Position = e;
  }
  return true;
}

// Number of runs of non-delimiter bytes in Text.
size_t CountByteRuns(std::string_view Text, char Delimiter);

// The number of tokens AllTokens of a tokenizer over Text collects, counted
// without taking them.
inline size_t CountTokens(std::string_view Text, char Delimiter, bool KeepLeadingEmpty) {
  const size_t n = Text.size();
  if (KeepLeadingEmpty && n == 1 && Text[0] == Delimiter) return 1;
  const size_t runs = CountByteRuns(Text, Delimiter);
  return runs + (KeepLeadingEmpty && runs > 0 && Text[0] == Delimiter ? 1 : 0);
}

// Splits a text at one delimiter character (rules at NextTokenOf).
class TTokenizer {
 public:
  TTokenizer(std::wstring Text, wchar_t Delimiter, bool KeepLeadingEmpty);

  // The next token into Token(); false at the end.
  bool NextToken();
  // Every token, in order; Tokens is emptied first.
  void AllTokens(std::vector<std::wstring>& Tokens);

  const std::wstring& Token() const { return FToken; }

 private:
  std::wstring FText;
  std::wstring FDelimiter;
  std::wstring FToken;
  int FPosition = 0;
  wchar_t FDelimiterChar;
  bool FKeepLeadingEmpty;
};

// AllTokens of a TTokenizer over Text that keeps a leading empty token:
// with ';', ";" gives one empty token, ";;" none, ";a;;b;" "", "a", "b".
std::vector<std::wstring> SplitText(const std::wstring& Text, wchar_t Delimiter);
