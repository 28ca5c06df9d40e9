#include "platform/StringList.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <type_traits>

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

// Closes the file when the reading ends, however it ends.
struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void TStringList::ReadFile(const std::wstring& FileName, std::string& Bytes) {
  const std::string name = NativePath(FileName);
  const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(name.c_str(), "rb"));
  if (!file) throw EFOpenError("Cannot open file \"" + WideToFileName(FileName) + "\"");
  // Room for the whole file at once when it is a regular file; reading goes
  // on until the end all the same, as the size may have changed.
  Bytes.clear();
  size_t size = 0;
  struct stat info {};
  if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    Bytes.resize(static_cast<size_t>(info.st_size));
  }
  for (;;) {
    if (Bytes.size() - size < 65536) Bytes.resize(Bytes.size() + 65536);
    const size_t got = std::fread(Bytes.data() + size, 1, Bytes.size() - size, file.get());
    size += got;
    if (got == 0) break;
  }
  Bytes.resize(size);
  if (std::ferror(file.get()) != 0) throw EFOpenError("Cannot read file \"" + WideToFileName(FileName) + "\"");
}

bool TStringList::DecodeMarkedText(const std::string& bytes, std::wstring& text) {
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

void TStringList::LoadFromFile(const std::wstring& FileName) {
  std::string bytes;
  std::vector<std::wstring> lines;
  VisitFileLines(FileName, bytes, [&lines](auto line) {
    if constexpr (std::is_same_v<decltype(line), std::string_view>) {
      lines.push_back(AnsiToWide(line));
    } else {
      lines.emplace_back(line);
    }
  });
  Lines = std::move(lines);
}

void TStringList::SetText(const std::wstring& Text) {
  Lines.clear();
  ForEachLine(std::wstring_view(Text), [&](std::wstring_view line) { Lines.emplace_back(line); });
}

int TStringList::IndexOf(const std::wstring& Text) const {
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (SameTextAscii(Lines[i], Text)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace platform
