#pragma once
// The platform's string list as the loader uses it: a file read into wide
// lines (or its lines handed over one at a time), and a case-insensitive
// search for a whole line.
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file that cannot be opened or read.
class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStringList {
 public:
  // Replaces the lines with the file's. The encoding comes from a byte-order
  // mark (UTF-8, UTF-16 LE or BE); without one the bytes are ANSI code-page
  // text. CR LF, LF and CR each end a line; a final line break adds no empty
  // line. Throws EFOpenError when the file cannot be read (the lines are
  // then left as they were).
  void LoadFromFile(const std::wstring& FileName);

  // Reads a file as LoadFromFile does, but hands its lines to Visit one at a
  // time, in order, instead of keeping them. The file's bytes are read into
  // Bytes, whose room is reused. Code-page text (no byte-order mark) is not
  // widened: each line is a std::string_view of those bytes, every byte
  // standing for the character AnsiCharToWide gives it. Text with a mark is
  // decoded and each line is a std::wstring_view. The whole file is read
  // before the first line is visited; throws EFOpenError as LoadFromFile
  // does.
  template <class TVisit>
  static void VisitFileLines(const std::wstring& FileName, std::string& Bytes, TVisit&& Visit);

  void Add(std::wstring Line) { Lines.push_back(std::move(Line)); }
  void Clear() { Lines.clear(); }
  int Count() const { return static_cast<int>(Lines.size()); }
  const std::wstring& Strings(int Index) const { return Lines.at(static_cast<size_t>(Index)); }
  const std::wstring& operator[](int Index) const { return Strings(Index); }
  std::wstring& operator[](int Index) { return Lines.at(static_cast<size_t>(Index)); }

  // Index of the first line equal to Text, ignoring the case of ASCII
  // letters; -1 when there is none.
  int IndexOf(const std::wstring& Text) const;

  // Splits decoded text into lines as LoadFromFile does.
  void SetText(const std::wstring& Text);

 private:
  // Replaces Bytes with the bytes of a file; throws EFOpenError.
  static void ReadFile(const std::wstring& FileName, std::string& Bytes);
  // Text with a byte-order mark, decoded; false for code-page text.
  static bool DecodeMarkedText(const std::string& Bytes, std::wstring& Text);
  // Position of the first Ch at or after From; the size of Text when none.
  template <class TChar>
  static size_t FindChar(std::basic_string_view<TChar> Text, TChar Ch, size_t From);
  // Calls Line(view) for each line of Text.
  template <class TChar, class TLine>
  static void ForEachLine(std::basic_string_view<TChar> Text, TLine&& Line);

  std::vector<std::wstring> Lines;
};

template <class TChar>
size_t TStringList::FindChar(std::basic_string_view<TChar> Text, TChar Ch, size_t From) {
  if (From >= Text.size()) return Text.size();
  if constexpr (sizeof(TChar) == 1) {
    const void* hit = std::memchr(Text.data() + From, Ch, Text.size() - From);
    return hit == nullptr ? Text.size() : static_cast<size_t>(static_cast<const TChar*>(hit) - Text.data());
  } else {
    const size_t at = Text.find(Ch, From);
    return at == Text.npos ? Text.size() : at;
  }
}

template <class TChar, class TLine>
void TStringList::ForEachLine(std::basic_string_view<TChar> Text, TLine&& Line) {
  const size_t n = Text.size();
  // The next CR and the next LF, each searched again only once the line
  // start has passed it, so that a long line is searched once.
  size_t nextCr = FindChar(Text, TChar('\r'), 0);
  size_t nextLf = FindChar(Text, TChar('\n'), 0);
  size_t start = 0;
  while (start < n) {
    if (nextCr < start) nextCr = FindChar(Text, TChar('\r'), start);
    if (nextLf < start) nextLf = FindChar(Text, TChar('\n'), start);
    size_t end = nextCr < nextLf ? nextCr : nextLf;
    Line(Text.substr(start, end - start));
    if (end < n) end += (Text[end] == '\r' && end + 1 < n && Text[end + 1] == '\n') ? 2 : 1;
    start = end;
  }
}

template <class TVisit>
void TStringList::VisitFileLines(const std::wstring& FileName, std::string& Bytes, TVisit&& Visit) {
  ReadFile(FileName, Bytes);
  std::wstring text;
  if (DecodeMarkedText(Bytes, text)) {
    ForEachLine(std::wstring_view(text), Visit);
  } else {
    ForEachLine(std::string_view(Bytes), Visit);
  }
}

}  // namespace platform
