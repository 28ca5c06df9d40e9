/*
 * Keeps a text as raw bytes in FText with its encoding and the offset past any byte-order mark.
 * IndexLines walks it once to count the lines and note every 16th start in FMarks. LineAt finds
 * one line's bounds from a start position, and ForEachLine chains lines through Next, so a lookup
 * by index starts at the nearest mark and steps at most 15 lines. Only the line asked for is
 * decoded. Every loader ends in IndexLines, which FCount and FMarks depend on.
 */
#include "platform/StringList.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/CodePage.h"
#include "platform/Text.h"

namespace platform {

namespace {

// Upper-cases ASCII letters only; any other character, accented letters too, compares as it
// stands.
wchar_t FoldAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

bool SameTextAscii(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// The first CR or LF in [P, End), or End. It is searched in windows that
// grow, so that finding it costs about its distance whatever lies beyond.
const char* FindBreak(const char* P, const char* End) {
  size_t window = 256;
  while (P < End) {
    const char* stop = static_cast<size_t>(End - P) > window ? P + window : End;
    const auto* lf = static_cast<const char*>(std::memchr(P, '\n', static_cast<size_t>(stop - P)));
    const char* limit = lf != nullptr ? lf : stop;
    // CR is sought only before the first LF, so a CR LF pair yields its CR and an earlier LF is
    // never passed over for a later CR.
    const auto* cr = static_cast<const char*>(std::memchr(P, '\r', static_cast<size_t>(limit - P)));
    if (cr != nullptr) return cr;
    if (lf != nullptr) return lf;
    // Neither break lies in this window: move past it and double the window, up to 64 KiB.
    P = stop;
    if (window < 65536) window *= 2;
  }
  return End;
}

// UTF-16 code units of UTF-8 bytes: a malformed sequence becomes U+FFFD,
// characters above U+FFFF surrogate pairs.
std::wstring Utf8ToUnits(const std::string& Bytes) {
  const std::wstring wide = FileNameToWide(Bytes);
  std::wstring out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    const auto v = static_cast<uint32_t>(c);
    // Example: U+1F600 less 0x10000 is 0xF600, giving the units 0xD800 + 0x3D = 0xD83D and 0xDC00
    // + 0x200 = 0xDE00.
    if (v > 0xFFFF) {
      out += static_cast<wchar_t>(0xD800 + ((v - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      out += c;
    }
  }
  return out;
}

// Wide text as UTF-16 LE bytes; characters above U+FFFF as surrogate pairs.
std::string Utf16LeOf(const std::wstring& Text) {
  std::string out;
  out.reserve(Text.size() * 2);
  const auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (wchar_t c : Text) {
    auto v = static_cast<uint32_t>(c);
    if (v > 0x10FFFF) v = 0xFFFD;
    if (v > 0xFFFF) {
      unit(0xD800 + ((v - 0x10000) >> 10));
      unit(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      unit(v);
    }
  }
  return out;
}

}  // namespace

size_t TStringList::TextEnd() const {
  // In UTF-16 an odd trailing byte is left out: with FBegin 2 and 7 bytes, the end is 2 + (5 & ~1)
  // = 6.
  return Wide16() ? FBegin + ((FText.size() - FBegin) & ~size_t{1}) : FText.size();
}

char16_t TStringList::UnitAt(size_t Position) const {
  const auto b0 = static_cast<unsigned char>(FText[Position]);
  const auto b1 = static_cast<unsigned char>(FText[Position + 1]);
  // Two bytes make a unit, the first byte high for BE and low for LE; the even length up to
  // TextEnd leaves room for the second byte.
  return static_cast<char16_t>(FEncoding == TEncoding::Utf16BE ? (b0 << 8 | b1) : (b1 << 8 | b0));
}

TStringList::TLine TStringList::LineAt(size_t Start) const {
  const size_t end = TextEnd();
  if (!Wide16()) {
    const char* text = FText.data();
    const auto at = static_cast<size_t>(FindBreak(text + Start, text + end) - text);
    // With no break left, the line runs to the end of the text and Next is that end, which stops
    // ForEachLine.
    if (at == end) return {Start, end, end};
    // CR LF counts as one two-byte break; a lone CR or LF is a one-byte break.
    const bool crlf = text[at] == '\r' && at + 1 < end && text[at + 1] == '\n';
    return {Start, at, at + (crlf ? 2 : 1)};
  }
  for (size_t p = Start; p < end; p += 2) {
    const char16_t u = UnitAt(p);
    if (u != u'\r' && u != u'\n') continue;
    // The same in UTF-16, with each unit two bytes, so CR LF takes four.
    const bool crlf = u == u'\r' && p + 2 < end && UnitAt(p + 2) == u'\n';
    return {Start, p, p + (crlf ? 4 : 2)};
  }
  return {Start, end, end};
}

void TStringList::IndexLines() {
  FCount = 0;
  FMarks.clear();
  try {
    ForEachLine([this](const TLine& line, size_t index) {
      if (index % LinesPerMark == 0) FMarks.push_back(line.Start);
      ++FCount;
      return true;
    });
  } catch (...) {
    // A failed push_back would leave FCount and FMarks out of step with FText; clearing leaves an
    // empty list.
    Clear();
    throw;
  }
}

size_t TStringList::StartOf(int Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FCount) throw std::out_of_range("list index out of bounds");
  const auto i = static_cast<size_t>(Index);
  size_t start = FMarks[i / LinesPerMark];
  for (size_t k = 0; k < i % LinesPerMark; ++k) start = LineAt(start).Next;
  return start;
}

bool TStringList::IsAscii(const TLine& Line) const {
  if (Wide16()) {
    for (size_t p = Line.Start; p < Line.End; p += 2) {
      if (UnitAt(p) >= 0x80) return false;
    }
    return true;
  }
  return std::all_of(FText.begin() + static_cast<std::ptrdiff_t>(Line.Start),
                     FText.begin() + static_cast<std::ptrdiff_t>(Line.End),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::wstring TStringList::Decode(const TLine& Line, size_t MaxChars) const {
  const std::string_view bytes = std::string_view(FText).substr(Line.Start, Line.End - Line.Start);
  switch (FEncoding) {
    case TEncoding::Ansi:
      return AnsiToWide(bytes.substr(0, MaxChars));
    case TEncoding::Utf8: {
      // A character takes at most three bytes per code unit it gives, so
      // the first MaxChars units lie within the first 3 * MaxChars bytes.
      const size_t take = MaxChars >= bytes.size() / 3 ? bytes.size() : 3 * MaxChars;
      // Example: MaxChars 4 on a 30-byte line takes 12 bytes, and the decoded units are then cut
      // to 4.
      std::wstring units = Utf8ToUnits(std::string(bytes.substr(0, take)));
      if (units.size() > MaxChars) units.resize(MaxChars);
      return units;
    }
    case TEncoding::Utf16LE:
    case TEncoding::Utf16BE:
      break;
  }
  std::wstring units;
  // Each two bytes give one unit, so MaxChars counts units and a surrogate pair counts as two.
  for (size_t p = Line.Start; p < Line.End && units.size() < MaxChars; p += 2) units += UnitAt(p);
  return units;
}

void TStringList::LoadFromFile(const std::wstring& FileName, size_t MaxSize) {
  try {
    ReadRegularFile(FileName, FText, MaxSize);
  } catch (...) {
    // Refused before reading: the text, and so the lines, are as they were.
    if (FText.empty()) Clear();
    throw;
  }
  FBegin = 0;
  FEncoding = TEncoding::Ansi;
  // On a text shorter than the mark, compare only reports a mismatch, so a file of one or two
  // bytes falls through to ANSI or to a UTF-16 mark.
  if (FText.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    FBegin = 3;
    FEncoding = TEncoding::Utf8;
  } else if (FText.compare(0, 2, "\xFF\xFE") == 0) {
    FBegin = 2;
    FEncoding = TEncoding::Utf16LE;
  } else if (FText.compare(0, 2, "\xFE\xFF") == 0) {
    FBegin = 2;
    FEncoding = TEncoding::Utf16BE;
  }
  IndexLines();
}

void TStringList::SetText(const std::wstring& Text) {
  std::string bytes;
  // When WideToAnsi fails, the text is kept as UTF-16 LE instead.
  if (WideToAnsi(Text, bytes)) {
    FText = std::move(bytes);
    FEncoding = TEncoding::Ansi;
  } else {
    FText = Utf16LeOf(Text);
    FEncoding = TEncoding::Utf16LE;
  }
  FBegin = 0;
  IndexLines();
}

void TStringList::Add(const std::wstring& Line) {
  std::wstring text;
  // Decodes every present line and joins the lines with LF, so SetText splits the rebuilt text and
  // the new line again.
  ForEachLine([&](const TLine& line, size_t) {
    text += Decode(line);
    text += L'\n';
    return true;
  });
  text += Line;
  text += L'\n';
  SetText(text);
}

void TStringList::Clear() {
  FText.clear();
  FBegin = 0;
  FEncoding = TEncoding::Ansi;
  FCount = 0;
  FMarks.clear();
}

std::wstring TStringList::Strings(int Index) const { return Decode(LineAt(StartOf(Index))); }

std::string TStringList::AnsiStrings(int Index) const {
  const TLine line = LineAt(StartOf(Index));
  // ANSI lines are already code-page bytes and come back as stored.
  if (FEncoding == TEncoding::Ansi) return FText.substr(line.Start, line.End - line.Start);
  return WideToAnsiLossy(Decode(line));
}

bool TStringList::LineMatches(const TLine& Line, const std::wstring& Text, bool WholeLine) const {
  if (FEncoding == TEncoding::Ansi) {
    // Compared in place: a search through a long file makes no copies.
    const size_t length = Line.End - Line.Start;
    // A whole-line match needs the same length; a prefix match needs at least Text's length.
    if (WholeLine ? length != Text.size() : length < Text.size()) return false;
    for (size_t i = 0; i < Text.size(); ++i) {
      const wchar_t c = AnsiCharToWide(static_cast<unsigned char>(FText[Line.Start + i]));
      if (FoldAscii(c) != FoldAscii(Text[i])) return false;
    }
    return true;
  }
  // One character more than Text tells a longer line from an equal one.
  return SameTextAscii(Decode(Line, WholeLine ? Text.size() + 1 : Text.size()), Text);
}

int TStringList::FindLine(const std::wstring& Text, bool WholeLine) const {
  int found = -1;
  // Returning false ends the walk at the first match.
  ForEachLine([&](const TLine& line, size_t index) {
    if (!LineMatches(line, Text, WholeLine)) return true;
    found = static_cast<int>(index);
    return false;
  });
  return found;
}

int TStringList::IndexOf(const std::wstring& Text) const { return FindLine(Text, true); }

int TStringList::IndexOfPrefix(const std::wstring& Prefix) const { return FindLine(Prefix, false); }

}  // namespace platform
