// Base64 decoding: stops at "=" or a foreign character, padding optional.
#include <gtest/gtest.h>

#include "loader/Base64.h"
#include "tests/qvmgen/QvmWriter.h"

namespace {

TEST(Base64, DecodesUntilTheStop) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"SGVsbG8=", "Hello"},
      {"SGVsbG8", "Hello"},
      {"SGVs bG8=", "Hel"},       // stops at the blank
      {"SGVs\r\nbG8=", "Hel"},    // and at a line break
      {"SGVsbG8=ignored", "Hello"},
      {"", ""},
      {"S", ""},                   // a single character gives nothing
      {"SG", "H"},
      {"SGV", "He"},
      {"////", "\xFF\xFF\xFF"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AAAA", std::string(3, '\0')},
      {"=SGVs", ""},
      {"SGVs\xC3\xA9", "Hel"},    // a non-ASCII byte stops it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
    const std::wstring wide(c.text.begin(), c.text.end());
    const std::vector<uint8_t> bytes = Base64DecodeToBytes(wide, wide.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.text;
  }
}

TEST(Base64, WideVariantTestsTheFullCharacterValueAndHonoursLength) {
  // U+0141 has the low byte 0x41 ("A"): it is not an alphabet character.
  const std::wstring text = L"SGVs\x0141\x0141\x0141\x0141";
  EXPECT_EQ(Base64DecodeToBytes(text, text.size()), (std::vector<uint8_t>{'H', 'e', 'l'}));
  EXPECT_EQ(Base64DecodeToBytes(L"SGVsbG8=", 4), (std::vector<uint8_t>{'H', 'e', 'l'}));
  EXPECT_EQ(Base64DecodeToBytes(L"SGVs", 1000), (std::vector<uint8_t>{'H', 'e', 'l'}));
  EXPECT_TRUE(Base64DecodeToBytes(L"SGVs", 0).empty());
  EXPECT_FALSE(IsBase64Char(L'='));
  EXPECT_FALSE(IsBase64Char(static_cast<wchar_t>(0x12B)));
  EXPECT_TRUE(IsBase64Char(L'+'));
}

TEST(Base64, RoundTripsEveryByteValueWithTheWriter) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t len = 0; len <= 10; ++len) {
    const std::string bytes = all.substr(250 - len, len);
    EXPECT_EQ(Base64Decode(qvmgen::Base64Encode(bytes)), bytes);
  }
  EXPECT_EQ(Base64Decode(qvmgen::Base64Encode(all)), all);
}

}  // namespace
