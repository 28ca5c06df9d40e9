#pragma once
// The platform's string list as the loader uses it: the lines of a text file
// or of a text. The text is kept in one buffer as the file holds it
// (code-page bytes, UTF-8 or UTF-16) together with the place of every 16th
// line, so that a list costs little more than its file whatever its lines
// are; a line is decoded when it is asked for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegularFile.h"

namespace platform {

class TStringList {
 public:
  // Replaces the lines with the file's, read with ReadRegularFile (only a
  // regular file of at most MaxSize bytes; throws as it does, and the lines
  // stay as they were when the file is refused before it is read). The
  // encoding comes from a byte-order mark (UTF-8, UTF-16 LE or BE); without
  // one the bytes are ANSI code-page text. CR LF, LF and CR each end a line;
  // a final line break adds no empty line. Characters above U+FFFF come out
  // as surrogate pairs, as Windows holds text.
  void LoadFromFile(const std::wstring& FileName, size_t MaxSize = SIZE_MAX);
  // Replaces the lines with those of Text, split as LoadFromFile splits.
  void SetText(const std::wstring& Text);
  // Appends Line as the last line; a line break inside it ends a line there.
  // Costs as much as the whole text: meant for building small lists.
  void Add(const std::wstring& Line);
  void Clear();

  int Count() const { return static_cast<int>(FCount); }
  // The line at Index, decoded; throws std::out_of_range beyond the lines.
  std::wstring Strings(int Index) const;
  std::wstring operator[](int Index) const { return Strings(Index); }
  // The line at Index in the ANSI code page, a character that has no byte
  // there becoming '?'; throws std::out_of_range beyond the lines.
  std::string AnsiStrings(int Index) const;
  // Index of the first line equal to Text, ignoring the case of ASCII
  // letters; -1 when there is none.
  int IndexOf(const std::wstring& Text) const;
  // Index of the first line that begins with Prefix, compared in the same
  // way; -1 when there is none.
  int IndexOfPrefix(const std::wstring& Prefix) const;

  // Hands every line to Visit, in order, one at a time: a line of code-page
  // text, and a line of ASCII characters alone, as a std::string_view of
  // code-page bytes (each byte standing for the character AnsiCharToWide
  // gives it); any other line decoded, as a std::wstring_view.
  template <class TVisit>
  void VisitLines(TVisit&& Visit) const;

  // Bytes of memory the list holds.
  size_t Room() const { return FText.capacity() + FMarks.capacity() * sizeof(size_t); }

 private:
  enum class TEncoding : uint8_t { Ansi, Utf8, Utf16LE, Utf16BE };
  static constexpr size_t LinesPerMark = 16;

  // A line's characters [Start, End) and the start of the next line, as
  // positions in FText.
  struct TLine {
    size_t Start, End, Next;
  };
  size_t TextEnd() const;
  bool Wide16() const { return FEncoding == TEncoding::Utf16LE || FEncoding == TEncoding::Utf16BE; }
  char16_t UnitAt(size_t Position) const;
  TLine LineAt(size_t Start) const;
  // Calls Line(TLine, index) for each line while it returns true.
  template <class TLineVisit>
  void ForEachLine(TLineVisit&& Line) const;
  size_t StartOf(int Index) const;
  // Counts the lines and notes every 16th one's start.
  void IndexLines();
  bool IsAscii(const TLine& Line) const;
  // At most MaxChars characters of the line, decoded.
  std::wstring Decode(const TLine& Line, size_t MaxChars = SIZE_MAX) const;
  // The line equals Text (WholeLine) or begins with it, ignoring ASCII case.
  bool LineMatches(const TLine& Line, const std::wstring& Text, bool WholeLine) const;
  int FindLine(const std::wstring& Text, bool WholeLine) const;

  std::string FText;
  size_t FBegin = 0;  // the text's start, after a byte-order mark
  TEncoding FEncoding = TEncoding::Ansi;
  size_t FCount = 0;
  std::vector<size_t> FMarks;  // start of the lines 0, 16, 32 ...
};

template <class TLineVisit>
void TStringList::ForEachLine(TLineVisit&& Line) const {
  const size_t end = TextEnd();
  size_t index = 0;
  for (size_t start = FBegin; start < end; ++index) {
    const TLine line = LineAt(start);
    if (!Line(line, index)) return;
    start = line.Next;
  }
}

template <class TVisit>
void TStringList::VisitLines(TVisit&& Visit) const {
  std::string narrow;  // a UTF-16 line of ASCII characters, as bytes
  ForEachLine([&](const TLine& line, size_t) {
    if (FEncoding == TEncoding::Ansi || (FEncoding == TEncoding::Utf8 && IsAscii(line))) {
      Visit(std::string_view(FText).substr(line.Start, line.End - line.Start));
    } else if (Wide16() && IsAscii(line)) {
      narrow.clear();
      for (size_t p = line.Start; p < line.End; p += 2) narrow += static_cast<char>(UnitAt(p));
      Visit(std::string_view(narrow));
    } else {
      const std::wstring wide = Decode(line);
      Visit(std::wstring_view(wide));
    }
    return true;
  });
}

}  // namespace platform
