// The platform's code page and string list as the loader reads setup files.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/StringList.h"
#include "tests/loader/TestSupport.h"

namespace {

using loader_test::TempDir;
using loader_test::WriteBytes;

// A round trip over all 256 byte values. Each byte must map to a character that WideCharToAnsi
// maps back to that same byte, so no two bytes may share a character.
TEST(CodePage, EveryByteMapsToACharacterAndBack) {
  for (int b = 0; b < 256; ++b) {
    const wchar_t ch = platform::AnsiCharToWide(static_cast<unsigned char>(b));
    unsigned char back = 0;
    // ASSERT stops at the first byte that cannot be mapped back, and the streamed b names that
    // byte.
    ASSERT_TRUE(platform::WideCharToAnsi(ch, back)) << b;
    EXPECT_EQ(back, b);
  }
}

TEST(CodePage, HighControlRangeAsWindowsMapsIt) {
  struct Case {
    unsigned char byte;
    wchar_t ch;
  };
  const Case cases[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
                        {0x8F, 0x008F}, {0x90, 0x0090}, {0x99, 0x2122}, {0x9D, 0x009D},
                        {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xFF, 0x00FF}, {0x41, L'A'}};
  // The streamed int names the failing byte, because a raw unsigned char would print as a
  // character.
  for (const Case& c : cases) EXPECT_EQ(platform::AnsiCharToWide(c.byte), c.ch) << int(c.byte);
}

TEST(CodePage, CharactersOutsideTheCodePageAreRefusedOrReplaced) {
  std::string out;
  for (wchar_t ch : {wchar_t(0x0080), wchar_t(0x0100), wchar_t(0x20AD), wchar_t(0xFFFD), wchar_t(0x10000)}) {
    unsigned char b = 0;
    EXPECT_FALSE(platform::WideCharToAnsi(ch, b)) << int(ch);
  }
  // One character that cannot be mapped makes the whole conversion fail, even though the
  // characters before it can be mapped.
  EXPECT_FALSE(platform::WideToAnsi(L"ab\x0100", out));
  // The lossy variant writes '?' for each character it cannot map and converts the rest. Here
  // 0x20AC becomes byte 0x80, the reverse of the table above.
  EXPECT_EQ(platform::WideToAnsiLossy(L"a\x0100\x20AC"), "a?\x80");
}

TEST(StringList, LineBreaksAndEncodings) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::wstring> lines;
  };
  // The UTF-16 cases pass an explicit length because their bytes include zeros, which would
  // otherwise end the string literal early.
  const Case cases[] = {
      {"empty file", "", {}},
      {"CR LF", "a\r\nb\r\n", {L"a", L"b"}},
      {"LF, CR and no final break", "a\nb\rc", {L"a", L"b", L"c"}},
      {"empty lines kept", "\r\n\r\nx", {L"", L"", L"x"}},
      {"ANSI without a mark", "\x80=\xE9", {L"\x20AC=\xE9"}},
      {"UTF-8 mark", "\xEF\xBB\xBF\xE2\x82\xAC\r\nz", {L"\x20AC", L"z"}},
      {"UTF-16 LE mark", std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10), {L"a", L"b"}},
      {"UTF-16 BE mark", std::string("\xFE\xFF\0a\0\n\x20\xAC", 8), {L"a", L"\x20AC"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteBytes(dir / "f.txt", c.bytes);
    platform::TStringList list;
    // The stale line must vanish, which shows that LoadFromFile replaces the list rather than
    // appending to it.
    list.Add(L"stale");
    list.LoadFromFile(loader_test::Wide(dir / "f.txt"));
    ASSERT_EQ(list.Count(), static_cast<int>(c.lines.size())) << c.name;
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i], c.lines[i]) << c.name;
  }
}

TEST(StringList, UnreadableFileThrowsAndKeepsTheLines) {
  TempDir dir;
  platform::TStringList list;
  list.Add(L"kept");
  EXPECT_THROW(list.LoadFromFile(loader_test::Wide(dir / "missing")), platform::EFOpenError);
  // Opening a directory fails with the same exception as opening a missing file.
  EXPECT_THROW(list.LoadFromFile(loader_test::Wide(dir.Path())), platform::EFOpenError);
  // Both failed loads leave the earlier content untouched.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], L"kept");
}

TEST(StringList, IndexOfIgnoresAsciiCase) {
  platform::TStringList list;
  list.Add(L"[Kelvar");
  list.Add(L"[motor TYPE");
  EXPECT_EQ(list.IndexOf(L"[Motor type"), 1);
  EXPECT_EQ(list.IndexOf(L"[KELVAR"), 0);
  // A prefix does not match. The whole line must be equal, with only ASCII case ignored.
  EXPECT_EQ(list.IndexOf(L"[Motor typ"), -1);
}

}  // namespace
