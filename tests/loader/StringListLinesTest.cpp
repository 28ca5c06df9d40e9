// The string list as one buffer of the file's bytes: lines found again
// across the places it notes, in every encoding, handed to the parser as
// bytes where that gives the same characters; only regular files of a
// bounded size are read, and the header reader takes its lines from there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <type_traits>
#include <variant>

#include "loader/HeaderReader.h"
#include "platform/CodePage.h"
#include "platform/Module.h"
#include "platform/StringList.h"
#include "tests/loader/TestSupport.h"
#include "tests/qvmgen/QvmWriter.h"
#include "tests/support/SocketFile.h"

namespace {

using loader_test::StoreTest;
using loader_test::TempDir;
using loader_test::Wide;
using loader_test::WriteBytes;

// 40 lines, some empty, with each kind of line break, and characters of
// every width.
std::vector<std::wstring> SampleLines() {
  std::vector<std::wstring> lines;
  for (int i = 0; i < 40; ++i) {
    std::wstring line = i % 7 == 3 ? L"" : L"line " + std::to_wstring(i);
    if (i % 5 == 1) line += L" \x00E9\x20AC";  // in the code page, two and three bytes in UTF-8
    if (i % 11 == 2) line += L" \x0100";       // not in the code page
    if (i == 25) line += std::wstring(40, L'\x00E9');  // a long line of two-byte characters
    lines.push_back(line);
  }
  return lines;
}
const char* const Breaks[] = {"\r\n", "\n", "\r"};

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) qvmgen::AppendUtf8(out, static_cast<uint32_t>(c));
  return out;
}

std::string Utf16(const std::wstring& text, bool bigEndian) {
  std::string out;
  for (wchar_t c : text) {
    const auto hi = static_cast<char>(static_cast<uint32_t>(c) >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

std::wstring Joined(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + platform::AnsiToWide(Breaks[i % 3]);
  return text;
}

struct Encoding {
  const char* name;
  std::string (*bytes)(const std::wstring&);
  bool keepsAllCharacters;  // false: the ANSI code page, without U+0100
};
const Encoding Encodings[] = {
    {"ANSI", [](const std::wstring& t) { return platform::WideToAnsiLossy(t); }, false},
    {"UTF-8", [](const std::wstring& t) { return "\xEF\xBB\xBF" + Utf8(t); }, true},
    {"UTF-16 LE", [](const std::wstring& t) { return "\xFF\xFE" + Utf16(t, false); }, true},
    {"UTF-16 BE", [](const std::wstring& t) { return "\xFE\xFF" + Utf16(t, true); }, true},
};

// The lines as an encoding keeps them.
std::vector<std::wstring> Kept(const Encoding& e, std::vector<std::wstring> lines) {
  if (!e.keepsAllCharacters) {
    for (std::wstring& l : lines) l = platform::AnsiToWide(platform::WideToAnsiLossy(l));
  }
  return lines;
}

TEST(StringListLines, EveryLineFoundAgainInAnyOrder) {
  TempDir dir;
  for (const Encoding& e : Encodings) {
    const std::vector<std::wstring> lines = Kept(e, SampleLines());
    WriteBytes(dir / "f.txt", e.bytes(Joined(SampleLines())));
    platform::TStringList list;
    list.LoadFromFile(Wide(dir / "f.txt"));
    ASSERT_EQ(list.Count(), 40) << e.name;
    for (int i = 39; i >= 0; --i) {
      EXPECT_EQ(list[i], lines[static_cast<size_t>(i)]) << e.name << " line " << i;
      EXPECT_EQ(list.AnsiStrings(i), platform::WideToAnsiLossy(lines[static_cast<size_t>(i)])) << e.name;
    }
    EXPECT_THROW(list.Strings(40), std::out_of_range);
    EXPECT_THROW(list.Strings(-1), std::out_of_range);
    EXPECT_EQ(list.IndexOf(L"LINE 33"), 33) << e.name;
    EXPECT_EQ(list.IndexOf(L"line 3"), -1) << e.name;  // only a line that begins so
    EXPECT_EQ(list.IndexOf(L""), 3) << e.name;
    EXPECT_EQ(list.IndexOfPrefix(L"line 3"), 30) << e.name;  // line 3 is empty
    EXPECT_EQ(list.IndexOfPrefix(L"LINE 16 \x00E9"), 16) << e.name;
    EXPECT_EQ(list.IndexOfPrefix(L"line 16 \x00C9"), -1) << e.name;  // case folded for ASCII letters only
    EXPECT_EQ(list.IndexOfPrefix(L"line 16 \x00E9\x20AC"), 16) << e.name;
    EXPECT_EQ(list.IndexOf(lines[13]), 13) << e.name;
    EXPECT_EQ(list.IndexOfPrefix(L"line 25\x00E9\x00E9\x00E9"), 25) << e.name;
    EXPECT_EQ(list.IndexOfPrefix(L"line 400"), -1) << e.name;
  }
}

// Lines of code-page text, and of ASCII alone in any encoding, reach the
// parser as bytes; the others decoded.
TEST(StringListLines, VisitedAsBytesWhereTheBytesAreTheCharacters) {
  TempDir dir;
  for (const Encoding& e : Encodings) {
    WriteBytes(dir / "f.txt", e.bytes(Joined(SampleLines())));
    platform::TStringList list;
    list.LoadFromFile(Wide(dir / "f.txt"));
    const std::vector<std::wstring> lines = Kept(e, SampleLines());
    size_t i = 0;
    list.VisitLines([&](auto line) {
      const std::wstring& expected = lines.at(i);
      const bool ascii = expected.find_first_not_of(L" abcdefghijklmnopqrstuvwxyz0123456789") == std::wstring::npos;
      if constexpr (std::is_same_v<decltype(line), std::string_view>) {
        EXPECT_TRUE(ascii || !e.keepsAllCharacters) << e.name << " line " << i;
        EXPECT_EQ(platform::AnsiToWide(line), expected) << e.name << " line " << i;
      } else {
        EXPECT_FALSE(ascii) << e.name << " line " << i;
        EXPECT_EQ(std::wstring(line), expected) << e.name << " line " << i;
      }
      ++i;
    });
    EXPECT_EQ(i, lines.size()) << e.name;
  }
}

TEST(StringListLines, AddAndSetTextKeepCharactersOutsideTheCodePage) {
  platform::TStringList list;
  list.Add(L"a\x00E9");
  EXPECT_EQ(list.AnsiStrings(0), "a\xE9");
  list.Add(L"b\x0100");
  list.Add(L"");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], L"a\x00E9");
  EXPECT_EQ(list[1], L"b\x0100");
  EXPECT_EQ(list[2], L"");
  EXPECT_EQ(list.AnsiStrings(1), "b?");
  list.SetText(L"x\r\ny\x0101\rz");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[1], L"y\x0101");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// Only a regular file is read, and no larger one than asked: anything
// else is refused before it is opened or read, and the lines stay.
TEST(StringListLines, OnlyRegularFilesOfBoundedSizeAreRead) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir / "socket";
  const wuxtest::SocketFile socketFile(socketPath);
  ASSERT_TRUE(socketFile.Bound());
  platform::TStringList list;
  list.Add(L"kept");
  for (const std::string& path : {fifo, socketPath, std::string("/dev/null"), std::string("/dev/zero"),
                                  dir.Path(), dir / "missing"}) {
    EXPECT_THROW(list.LoadFromFile(Wide(path)), platform::EFOpenError) << path;
    EXPECT_EQ(platform::RegularFileExists(Wide(path)), false) << path;
    ASSERT_EQ(list.Count(), 1) << path;
    EXPECT_EQ(list[0], L"kept");
  }

  WriteBytes(dir / "ten", "0123456789");
  EXPECT_THROW(list.LoadFromFile(Wide(dir / "ten"), 9), platform::EFileTooLarge);
  EXPECT_EQ(list[0], L"kept");
  list.LoadFromFile(Wide(dir / "ten"), 10);
  EXPECT_EQ(list[0], L"0123456789");
  EXPECT_TRUE(platform::RegularFileExists(Wide(dir / "ten")));
}

class HeaderFileTest : public StoreTest {
 protected:
  TempDir dir;
};

// The header reader refuses a file beyond the store's limit before reading
// it (code 4, no tool version yet); at the limit the file is read.
TEST_F(HeaderFileTest, FilesBeyondTheLimitAreRefusedUnread) {
  qvmgen::QvmFile file;
  file.Records = {{10, 1}};
  std::string text = qvmgen::QvmText(file);
  text += std::string(TParamControlStateManager::MaxFileSize - text.size() - 1, 'x') + "\n";
  WriteBytes(dir / "setup.qvm", text);
  platform::TStringList lines;
  THeaderResult r = readHeader(Wide(dir / "setup.qvm"), lines);
  EXPECT_TRUE(r.Valid);
  EXPECT_EQ(lines.Count(), 5);
  EXPECT_EQ(Store().States().size(), 1u);
  EXPECT_TRUE(Store().LoadFromFile(Wide(dir / "setup.qvm")));

  WriteBytes(dir / "setup.qvm", text + "\n");
  platform::TStringList unread;
  r = readHeader(Wide(dir / "setup.qvm"), unread);
  EXPECT_FALSE(r.Valid);
  EXPECT_EQ(r.HeaderCode, hcParamLoadFailed);
  EXPECT_EQ(r.ToolVersion, 0);
  EXPECT_EQ(unread.Count(), 0);
  EXPECT_FALSE(Store().LoadFromFile(Wide(dir / "setup.qvm")));
  EXPECT_TRUE(Store().States().empty());
}

// A FIFO is no setup file: the reader takes the lines as passed, without
// waiting for a writer, and loads nothing.
TEST_F(HeaderFileTest, FifoIsNotRead) {
  const std::string fifo = dir / "fifo.qvm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  platform::TStringList lines;
  EXPECT_EQ(readHeader(Wide(fifo), lines).HeaderCode, hcEmptyFile);
  lines.SetText(L"[Kelvar Version: 1.08.060]\n[Motor type: 64]\n[ModuleType: 52]");
  EXPECT_EQ(readHeader(Wide(fifo), lines).HeaderCode, hcParamLoadFailed);
  EXPECT_FALSE(Store().LoadFromFile(Wide(fifo)));
}

// A file with a byte-order mark reads as its characters: a motor-type line
// whose separating character takes two bytes in UTF-8 gives its number.
TEST_F(HeaderFileTest, MarkedFilesParseByCharacters) {
  const std::string body = "ControlSetup =" + qvmgen::EncodeControlSetup("10;1;1.0;4;0;31;1");
  const std::wstring header = L"[Kelvar Version: 1.08.060]\r\n[Motor type\x00A0" L"64]\r\n[ModuleType: 52]\r\n";
  for (const Encoding& e : Encodings) {
    if (!e.keepsAllCharacters) continue;
    WriteBytes(dir / "setup.qvm", e.bytes(header + Wide(body) + L"\r\n"));
    platform::TStringList lines;
    const THeaderResult r = readHeader(Wide(dir / "setup.qvm"), lines);
    EXPECT_TRUE(r.Valid) << e.name << " " << r.HeaderCode;
    EXPECT_EQ(Store().MotorType(), 64) << e.name;
    EXPECT_EQ(Store().States().size(), 1u) << e.name;
  }
}

}  // namespace
