// The platform's whole-file reader on Windows (CreateFileW, GetFileType,
// GetFileSizeEx, ReadFile): the bytes as they are, names in any script, and
// what is refused: a folder, a missing file, a device, a file over the size
// limit.
#include "platform/RegularFile.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/win32/support/TempDir.h"
#include "tests/win32/support/Text.h"

namespace {

class RegularFile : public ::testing::Test {
 protected:
  std::wstring Write(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = dir_ / name;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << wuxwin::ErrorText(GetLastError());
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
    return path;
  }

  // Bytes of every value, CR LF and NUL among them, longer than one read
  // of the reader's spare buffer.
  static std::string Content() {
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
    return bytes + std::string("\r\n\0\x1A\0", 5);
  }

  wuxwin::TempDir dir_;
};

TEST_F(RegularFile, ReadsTheBytesOfAFileWhoseNameIsInAnyScript) {
  const std::string content = Content();
  for (const std::wstring& name : {std::wstring(L"Setup1.qvm"), std::wstring(L"Gr\u00F6\u00DFe \u20AC \u4E2D.qvm"),
                                  std::wstring(L"\xD83D\xDE00 \u041C\u043E\u0442\u043E\u0440.qvm")}) {
    SCOPED_TRACE(wuxwin::Narrow(name));
    std::wstring path = Write(name, content);
    for (auto& c : path) {
      if (c == L'\\') c = L'/';  // either separator
    }
    std::string bytes = "left over";
    ASSERT_NO_THROW(platform::ReadRegularFile(path, bytes, content.size()));
    EXPECT_EQ(bytes.size(), content.size());
    EXPECT_TRUE(bytes == content);
  }
  std::string bytes = "left over";
  ASSERT_NO_THROW(platform::ReadRegularFile(Write(L"empty.qvm", ""), bytes, 10));
  EXPECT_EQ(bytes, "");
}

TEST_F(RegularFile, RefusesWhatIsNoRegularFileOrTooLarge) {
  const std::wstring folder = dir_ / L"Setup.qvm";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring file = Write(L"ten.qvm", "0123456789");
  struct Case {
    std::wstring path;
    size_t maxSize;
    bool tooLarge;
  };
  const Case cases[] = {
      {folder, 100, false},
      {dir_ / L"missing.qvm", 100, false},
      {L"NUL", 100, false},  // a device, whatever its attributes say
      {file, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wuxwin::Narrow(c.path));
    std::string bytes = "kept";
    try {
      platform::ReadRegularFile(c.path, bytes, c.maxSize);
      ADD_FAILURE() << "read " << bytes.size() << " bytes";
    } catch (const platform::EFileTooLarge& e) {
      EXPECT_TRUE(c.tooLarge) << e.what();
    } catch (const platform::EFOpenError& e) {
      EXPECT_FALSE(c.tooLarge) << e.what();
    }
    EXPECT_EQ(bytes, "kept");
  }
  std::string bytes;
  ASSERT_NO_THROW(platform::ReadRegularFile(file, bytes, 10));
  EXPECT_EQ(bytes, "0123456789");
}

}  // namespace
