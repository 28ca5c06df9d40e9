// The record reader's two paths: a record followed by enough text is read
// word-wide, the last records of a text field by field, and a token must
// give the same field, or the same failure, in both places. A malformed
// UTF-8 sequence in a payload must fail the load wherever it lies. Each
// through the real parser: ParseLine, LoadFromFile, readHeader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "loader/HeaderReader.h"
#include "loader/NumberParsing.h"
#include "tests/loader/TestSupport.h"
#include "tests/qvmgen/QvmWriter.h"

namespace {

using loader_test::HeaderCode;
using loader_test::StoreTest;
using loader_test::TempDir;
using loader_test::Wide;

// Tokens of every kind the seven fields meet: plain integers and decimals
// as a setup file writes them, and what only the full conversions read
// (signs, blanks, exponents, words, values at and beyond each range).
const char* const Tokens[] = {
    "0", "1", "42", "-5", "+5", "-0", "007", "  \t17x", "x1", "-", "--1", "x", "  ", "e5", "12abc", "3abc",
    "65535", "65536", "65537", "-1", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295",
    "999999999999999", "-999999999999999", "9999999999999999", "00000000000000000001", "9223372036854775807",
    "-9223372036854775808", "18446744073709551615", "18446744073709551616", "-99999999999999999999",
    "1.0", "1.5", " 2.5", "-0.125", "0.1", "123.456", "1234567890.12345", "1.2345678901234567", ".5", "7.",
    "1,5", "1e3", "2.5e0", "1E-2", "1e999", "-1e999", "1e-999", "inf", "-inf", "nan", "0.0000000000000000000001",
    "0.00000000000000000000001"};

// The fields a record of seven tokens gives, or nullopt when a conversion
// fails; the conversions taken alone.
struct Fields {
  uint64_t RegNo;
  int64_t RegValue;
  double Scale;
  uint16_t Bytes, From, To;
  uint64_t Mask;
};
std::optional<Fields> Expected(const std::vector<std::string>& t) {
  try {
    return Fields{ParseUInt64(std::string_view(t[0])), ParseInt64(std::string_view(t[1])),
                  ParseScaleFactor(std::string_view(t[2])), ParseWordField(std::string_view(t[3])),
                  ParseWordField(std::string_view(t[4])), ParseWordField(std::string_view(t[5])),
                  ParseUInt64(std::string_view(t[6]))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string Join(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& t : tokens) {
    if (!text.empty()) text += ';';
    text += t;
  }
  return text;
}

// Plain records with register numbers from First on.
std::string Fillers(int First, int Count) {
  std::string text;
  for (int i = 0; i < Count; ++i) {
    if (!text.empty()) text += ';';
    text += std::to_string(First + i);
    text += ";-12345;1.25;4;3;17;65280";
  }
  return text;
}

bool SameScale(double a, double b) { return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0; }

class RecordReaderPaths : public StoreTest {
 protected:
  // Parses a ControlSetup line of Before filler records, the record of the
  // tokens and After filler records; checks the record's fields, or that
  // the line failed after the records before it.
  void Check(const std::vector<std::string>& tokens, int after, const std::string& where) {
    const std::optional<Fields> expected = Expected(tokens);
    const std::string text = Fillers(1001, 3) + ";" + Join(tokens) + (after > 0 ? ";" + Fillers(2001, after) : "");
    const std::string what = where + ": " + Join(tokens);
    Store().Clear();
    if (!expected) {
      EXPECT_ANY_THROW(Store().ParseLine(L"ControlSetup =" + Wide(qvmgen::EncodeControlSetup(text)))) << what;
      EXPECT_EQ(Store().States().size(), 3u) << what;
      return;
    }
    ASSERT_TRUE(Store().ParseLine(L"ControlSetup =" + Wide(qvmgen::EncodeControlSetup(text)))) << what;
    const size_t stored = expected->RegNo == 0 ? 0 : 1;
    ASSERT_EQ(Store().States().size(), 3 + stored + static_cast<size_t>(after)) << what;
    if (stored == 0) return;
    const TParamControlState& s = Store().States().at(3);
    EXPECT_EQ(s.RegNo(), expected->RegNo) << what;
    EXPECT_EQ(s.RegValue(), expected->RegValue) << what;
    EXPECT_TRUE(SameScale(s.RegScaleFactor(), expected->Scale)) << what << " gives " << s.RegScaleFactor();
    EXPECT_EQ(s.RegBytes(), expected->Bytes) << what;
    EXPECT_EQ(s.FromBit(), expected->From) << what;
    EXPECT_EQ(s.ToBit(), expected->To) << what;
    EXPECT_EQ(s.BitMask(), expected->Mask) << what;
  }
};

// Every token in every field, with the record last in its text (read field
// by field) and in the middle of it (read word-wide where it can be).
TEST_F(RecordReaderPaths, EveryTokenGivesTheSameFieldAtTheEndAndInTheMiddle) {
  const std::vector<std::string> plain = {"7777", "100", "1.0", "4", "0", "31", "4294967295"};
  for (size_t field = 0; field < plain.size(); ++field) {
    for (const char* token : Tokens) {
      std::vector<std::string> tokens = plain;
      tokens[field] = token;
      Check(tokens, 0, "end");
      Check(tokens, 5, "middle");
    }
  }
}

class LongFileTest : public StoreTest {
 protected:
  std::wstring Write(const std::string& controlSetupValue) {
    qvmgen::QvmFile file;
    file.KelvarVersion = "1.09.020";
    file.WithControlSetup = false;
    const std::string text = qvmgen::QvmText(file) + "ControlSetup =" + controlSetupValue + "\r\neplc_binary =AQID\r\n";
    loader_test::WriteBytes(dir / "setup.qvm", text);
    return Wide(dir / "setup.qvm");
  }
  TempDir dir;
};

// A field out of range in the middle of a long record text fails the load
// there: the records before it stay, nothing after it is read.
TEST_F(LongFileTest, OutOfRangeFieldInTheMiddleFailsTheLoad) {
  struct Case {
    size_t field;
    const char* token;
  };
  const Case cases[] = {{3, "2147483648"}, {4, "-2147483649"}, {5, "99999999999"}, {5, "9999999999999999"},
                        {2, "1e999"},      {2, "abc"},         {3, ""}};
  for (const Case& c : cases) {
    std::vector<std::string> bad = {"5000", "1", "1.0", "4", "0", "31", "4294967295"};
    bad[c.field] = c.token;
    const std::string text = Fillers(1, 100) + ";" + Join(bad) + ";" + Fillers(101, 100);
    const std::wstring path = Write(qvmgen::EncodeControlSetup(text));
    EXPECT_FALSE(Store().LoadFromFile(path)) << c.token;
    // An empty token joins the delimiters around it: 7 tokens short.
    EXPECT_EQ(Store().States().size(), *c.token == '\0' ? 0u : 100u) << c.token;
    EXPECT_TRUE(Store().EplcProgram().empty()) << c.token;
    EXPECT_EQ(HeaderCode(path), hcParamLoadFailed) << c.token;
  }
  // The same record with its fields in range loads whole.
  const std::wstring path = Write(qvmgen::EncodeControlSetup(Fillers(1, 100) + ";5000;1;1.0;4;0;31;1;" + Fillers(101, 100)));
  EXPECT_TRUE(Store().LoadFromFile(path));
  EXPECT_EQ(Store().States().size(), 201u);
  EXPECT_EQ(HeaderCode(path), 0);
}

// Malformed UTF-8, or a character the code page lacks, placed at the start,
// in the middle and at the end of a payload.
TEST_F(LongFileTest, MalformedUtf8AnywhereInThePayloadFailsTheLoad) {
  const std::string utf8 = qvmgen::Cp1252ToUtf8(qvmgen::ZlibCompress(Fillers(1, 12)));
  ASSERT_GT(utf8.size(), 60u);
  ASSERT_TRUE(Store().LoadFromFile(Write(qvmgen::Base64Encode(utf8))));
  ASSERT_EQ(Store().States().size(), 12u);

  const char* const sequences[] = {
      "\x80",              // a continuation byte where a character starts
      "\xFF",              // never in UTF-8
      "\xC3\x28",          // a lead byte without its continuation
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF0\x9F\x98\x80",  // above U+FFFF
      "\xC4\x80",          // U+0100: UTF-8, but not in the code page
  };
  const size_t n = utf8.size();
  const size_t offsets[] = {0, 1, 2, 14, 15, 16, 17, 18, 31, 32, 33, n / 2, n - 18, n - 17, n - 3, n - 2, n - 1, n};
  for (const char* sequence : sequences) {
    for (size_t offset : offsets) {
      // At the start of a character, so that the text around stays whole.
      size_t at = offset;
      while (at < n && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) ++at;
      std::string bad = utf8;
      bad.insert(at, sequence);
      const std::wstring path = Write(qvmgen::Base64Encode(bad));
      const std::string what = "offset " + std::to_string(at) + " of " + std::to_string(n);
      EXPECT_FALSE(Store().LoadFromFile(path)) << what;
      EXPECT_TRUE(Store().States().empty()) << what;
      EXPECT_EQ(HeaderCode(path), hcParamLoadFailed) << what;
    }
  }
  // A truncated character at the very end.
  EXPECT_FALSE(Store().LoadFromFile(Write(qvmgen::Base64Encode(utf8 + "\xE2\x82")))) << "truncated";
}

}  // namespace
