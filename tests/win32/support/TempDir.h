#pragma once
// Folders of a test's own in the Windows temporary folder, removed with
// everything in them at the end.
#include <string>

namespace wuxwin {

class TempDir {
 public:
  // The folder is %TEMP%\<prefix><process>_<n>.
  explicit TempDir(const std::wstring& prefix = L"wux_test_");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::wstring& Path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

}  // namespace wuxwin
