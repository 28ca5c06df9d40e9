#pragma once
// Blank trimming and splitting at one character, as the setup-file parser
// uses them.
#include <string>
#include <vector>

// Removes every leading, then every trailing copy of Ch; returns Text.
std::wstring& TrimChar(std::wstring& Text, wchar_t Ch);

// Splits a text at one delimiter character. Runs of delimiters act as one
// separator and a trailing delimiter yields nothing; with KeepLeadingEmpty a
// delimiter at the very start yields one empty first token.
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
