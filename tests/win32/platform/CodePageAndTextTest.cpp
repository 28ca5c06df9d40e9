// The platform's 8-bit text on Windows: the system's ANSI code page
// (MultiByteToWideChar and WideCharToMultiByte with CP_ACP), and UTF-8
// against wide text that is UTF-16 here (16-bit wchar_t: a character above
// U+FFFF is a surrogate pair).
//
// The Wine prefix of the tests has Windows-1252 as its ANSI code page (Wine
// takes it from the Linux locale; the tests run in C.UTF-8); a prefix with
// another one skips the checks of Windows-1252's bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/CodePage.h"
#include "platform/Module.h"
#include "platform/Text.h"

namespace {

std::string AllBytes() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST(CodePage, BytesAreTheSystemsAnsiCodePage) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char byte = static_cast<char>(b);
    wchar_t system = 0;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &byte, 1, &system, 1) != 1) system = 0xFFFD;
    EXPECT_EQ(static_cast<unsigned>(platform::AnsiCharToWide(static_cast<unsigned char>(b))),
              static_cast<unsigned>(system));
  }
  EXPECT_EQ(platform::AnsiCharToWide(0), L'\0');
}

TEST(CodePage, Windows1252RoundTripsEveryByte) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page of this prefix is " << GetACP();
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    unsigned char back = 0x3F;
    EXPECT_TRUE(platform::WideCharToAnsi(platform::AnsiCharToWide(static_cast<unsigned char>(b)), back));
    EXPECT_EQ(back, b);
  }
  EXPECT_EQ(platform::AnsiCharToWide(0x80), L'\u20AC');
  EXPECT_EQ(platform::AnsiCharToWide(0x9F), L'\u0178');
  // The five bytes Windows-1252 leaves unassigned keep their C1 characters.
  for (const int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(static_cast<int>(platform::AnsiCharToWide(static_cast<unsigned char>(b))), b);
  }
  const std::string bytes = AllBytes();
  const std::wstring wide = platform::AnsiToWide(bytes);
  ASSERT_EQ(wide.size(), bytes.size());
  std::string back;
  ASSERT_TRUE(platform::WideToAnsi(wide, back));
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(platform::WideToAnsiLossy(wide), bytes);
}

// A character without a byte: refused by the strict conversion (no "close
// match" either), turned into its nearest byte or '?' by the lossy one, as
// Windows converts by default.
TEST(CodePage, CharacterWithoutAByte) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page of this prefix is " << GetACP();
  unsigned char byte = 0;
  EXPECT_FALSE(platform::WideCharToAnsi(L'\u4E2D', byte));
  EXPECT_FALSE(platform::WideCharToAnsi(L'\u0100', byte)) << "A with macron has a close match only";
  std::string out;
  EXPECT_FALSE(platform::WideToAnsi(L"x\u4E2D", out));
  EXPECT_FALSE(platform::WideToAnsi(L"\u0100", out));
  EXPECT_TRUE(platform::WideToAnsi(L"", out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(platform::WideToAnsiLossy(L"\u0100\u4E2D\u20AC"), "A?\x80");
  // File names for the system's 8-bit calls take the same way.
  EXPECT_EQ(platform::WideToNarrowFileName(L"Z:\\Z\u00FCrich\\\u4E2D.qvm"), "Z:\\Z\xFCrich\\?.qvm");
  EXPECT_EQ(platform::NarrowFileNameToWide("Z:\\Z\xFCrich\\\x80.qvm"), L"Z:\\Z\u00FCrich\\\u20AC.qvm");
  EXPECT_EQ(platform::NativePath(L"Z:\\\u00E9t\u00E9"), "Z:\\\xE9t\xE9");
  EXPECT_EQ(platform::FileSystemPath(L"Z:\\\u4E2D").wstring(), L"Z:\\\u4E2D") << "wide names stay whole";
}

// UTF-8 and UTF-16 both ways: a character above U+FFFF is a surrogate pair
// in wide text and four bytes in UTF-8; a lone surrogate and every malformed
// UTF-8 sequence become U+FFFD.
TEST(Text, Utf8AndUtf16WithSurrogatePairs) {
  ASSERT_EQ(sizeof(wchar_t), 2u);
  const std::pair<std::wstring, std::string> both[] = {
      {L"", ""},
      {L"Setup1.qvm", "Setup1.qvm"},
      {L"Z\u00FCrich \u20AC", "Z\xC3\xBCrich \xE2\x82\xAC"},
      {L"\uFFFF\u0800\u07FF\u0080", "\xEF\xBF\xBF\xE0\xA0\x80\xDF\xBF\xC2\x80"},
      {L"a\xD83D\xDE00" L"b", "a\xF0\x9F\x98\x80" "b"},         // U+1F600
      {L"\xD800\xDC00\xDBFF\xDFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},  // U+10000, U+10FFFF
  };
  for (const auto& [wide, utf8] : both) {
    EXPECT_EQ(platform::WideToFileName(wide), utf8);
    EXPECT_EQ(platform::FileNameToWide(utf8), wide);
  }
  const std::pair<std::wstring, std::string> toUtf8[] = {
      {L"a\xD83D" L"b", "a\xEF\xBF\xBD" "b"},  // a high surrogate alone
      {L"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // low before high: two lone ones
      {L"x\xD83D", "x\xEF\xBF\xBD"},           // at the end
  };
  for (const auto& [wide, utf8] : toUtf8) EXPECT_EQ(platform::WideToFileName(wide), utf8);
  const std::pair<std::string, std::wstring> toWide[] = {
      {"\xC0\x80", L"\uFFFD\uFFFD"},                // overlong NUL
      {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},      // overlong '/'
      {"\xED\xA0\xBD\xED\xB8\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},  // surrogates in UTF-8
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"a\xE2\x82", L"a\uFFFD\uFFFD"},              // cut short
      {"\xE2\x82" "b", L"\uFFFD\uFFFD" L"b"},       // cut short before another character
      {"\x80z", L"\uFFFDz"},                        // a lone continuation byte
      {"\xFF\xFE", L"\uFFFD\uFFFD"},
  };
  for (const auto& [utf8, wide] : toWide) {
    EXPECT_EQ(platform::FileNameToWide(utf8), wide) << platform::WideToFileName(platform::FileNameToWide(utf8));
  }
}

}  // namespace
