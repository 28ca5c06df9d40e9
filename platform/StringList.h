#pragma once
// The platform's string list as the loader uses it: a file read into wide
// lines, and a case-insensitive search for a whole line.
#include <stdexcept>
#include <string>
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
  std::vector<std::wstring> Lines;
};

}  // namespace platform
