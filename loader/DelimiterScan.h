#pragma once
// The positions of one delimiter in a text, in order: a reader that goes
// through the text token by token takes each token's end from here.
#include <cstddef>
#include <string_view>

class TDelimiterScan {
 public:
  TDelimiterScan(std::string_view Text, char Delimiter) : FText(Text), FDelimiter(Delimiter) {}

  // Position of the next delimiter not yet taken, which it takes; the
  // text's size when none is left.
  size_t Take() {
    size_t at = FNext < FText.size() ? FNext : FText.size();
    while (at < FText.size() && FText[at] != FDelimiter) ++at;
    FNext = at < FText.size() ? at + 1 : at;
    return at;
  }

  // Forgets the delimiters before From: the next Take gives the first one
  // not yet taken at or after From.
  void SkipTo(size_t From) {
    if (From > FNext) FNext = From;
  }

 private:
  std::string_view FText;
  char FDelimiter;
  size_t FNext = 0;  // where the search for the next delimiter starts
};
