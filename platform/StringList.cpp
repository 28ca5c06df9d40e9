#include "platform/StringList.h"

#include <cstdint>
#include <cstdio>

#include "platform/CodePage.h"
#include "platform/Module.h"
#include "platform/Text.h"

namespace platform {

namespace {

wchar_t FoldAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

bool SameTextAscii(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// UTF-16 code units, as Windows holds text: characters above U+FFFF become
// surrogate pairs.
std::wstring Utf8ToUnits(const std::string& bytes) {
  std::wstring wide = FileNameToWide(bytes);
  std::wstring out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    const auto v = static_cast<uint32_t>(c);
    if (v > 0xFFFF) {
      out += static_cast<wchar_t>(0xD800 + ((v - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      out += c;
    }
  }
  return out;
}

std::wstring Utf16ToUnits(const std::string& bytes, size_t start, bool bigEndian) {
  std::wstring out;
  out.reserve((bytes.size() - start) / 2);
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    out += static_cast<wchar_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
  }
  return out;
}

// Text with a byte-order mark, decoded; nothing for code-page text.
bool DecodeMarkedText(const std::string& bytes, std::wstring& text) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = Utf8ToUnits(bytes.substr(3));
  } else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
    text = Utf16ToUnits(bytes, 2, false);
  } else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) {
    text = Utf16ToUnits(bytes, 2, true);
  } else {
    return false;
  }
  return true;
}

// Calls Line(start, length) for each line of Text, as SetText splits it.
template <class TText, class TLine>
void ForEachLine(const TText& Text, TLine&& Line) {
  size_t start = 0;
  const size_t n = Text.size();
  while (start < n) {
    size_t end = start;
    while (end < n && Text[end] != '\r' && Text[end] != '\n') ++end;
    Line(start, end - start);
    if (end < n) end += (Text[end] == '\r' && end + 1 < n && Text[end + 1] == '\n') ? 2 : 1;
    start = end;
  }
}

}  // namespace

void TStringList::LoadFromFile(const std::wstring& FileName) {
  const std::string name = NativePath(FileName);
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) throw EFOpenError("Cannot open file \"" + WideToFileName(FileName) + "\"");
  std::string bytes;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw EFOpenError("Cannot read file \"" + WideToFileName(FileName) + "\"");
  std::wstring text;
  if (DecodeMarkedText(bytes, text)) {
    SetText(text);
    return;
  }
  // Code-page text: each line is decoded straight from the bytes.
  Lines.clear();
  ForEachLine(bytes, [&](size_t start, size_t length) {
    Lines.push_back(AnsiToWide(std::string_view(bytes).substr(start, length)));
  });
}

void TStringList::SetText(const std::wstring& Text) {
  Lines.clear();
  ForEachLine(Text, [&](size_t start, size_t length) { Lines.emplace_back(Text, start, length); });
}

int TStringList::IndexOf(const std::wstring& Text) const {
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (SameTextAscii(Lines[i], Text)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace platform
