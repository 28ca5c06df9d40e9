// Trimming, splitting, the delimiter scan and the number conversions of the
// record parser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "loader/DelimiterScan.h"
#include "loader/NumberParsing.h"
#include "loader/Tokenizer.h"

namespace {

TEST(TrimChar, RemovesOnlyTheGivenCharacterAtBothEnds) {
  struct Case {
    std::wstring in, out;
  };
  // Only the given character is trimmed: the leading tab stays, a text of spaces alone becomes
  // empty, and an empty text stays empty.
  const Case cases[] = {{L"  a b  ", L"a b"}, {L"\ta ", L"\ta"}, {L"    ", L""}, {L"", L""}, {L"x", L"x"}};
  for (Case c : cases) {
    std::wstring text = c.in;
    EXPECT_EQ(TrimChar(text, L' '), c.out);
    // TrimChar changes its argument in place as well as returning the trimmed text.
    EXPECT_EQ(text, c.out);
  }
}

TEST(SplitText, RunsOfDelimitersActAsOne) {
  struct Case {
    std::wstring text;
    std::vector<std::wstring> tokens;
  };
  // A leading delimiter run can give an empty first token, trailing runs add nothing, and spaces
  // stay inside tokens because no trimming happens.
  const Case cases[] = {
      {L";", {L""}},
      {L";;", {}},
      {L";a;;b;", {L"", L"a", L"b"}},
      {L"a;b", {L"a", L"b"}},
      {L"", {}},
      {L"abc", {L"abc"}},
      {L";;a", {L"", L"a"}},
      {L"a;;;", {L"a"}},
      {L" a ; b ", {L" a ", L" b "}},
  };
  // The wide text is narrowed char by char only to name the case in a failure message.
  for (const Case& c : cases) EXPECT_EQ(SplitText(c.text, L';'), c.tokens) << std::string(c.text.begin(), c.text.end());
}

TEST(SplitText, CountAgreesWithTheTokenizer) {
  // Every text of up to 12 characters from ";", "a" and "b", then longer
  // random ones: the count must be the number of tokens the tokenizer
  // gives.
  const auto check = [](const std::string& text) {
    // Both settings of the keep-leading-empty flag are checked for every text.
    for (bool keep : {true, false}) {
      std::vector<std::wstring> expected;
      TTokenizer(std::wstring(text.begin(), text.end()), L';', keep).AllTokens(expected);
      // CountTokens works on the narrow text, while the tokenizer gets the same text widened char
      // by char. Their results must agree in size.
      ASSERT_EQ(CountTokens(std::string_view(text), ';', keep), expected.size()) << text << " keep " << keep;
    }
  };
  const char alphabet[] = ";ab";
  for (int length = 0; length <= 12; ++length) {
    // combinations is 3 to the power of length. At length 12 that is 531441, which fits in an int.
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= 3;
    for (int c = 0; c < combinations; ++c) {
      std::string text;
      // Reads c as a base-3 number, least significant digit first, and picks one character per
      // digit. For length 2 and c = 5, the digits are 2 then 1, giving "ba".
      for (int i = 0, v = c; i < length; ++i, v /= 3) text += alphabet[v % 3];
      check(text);
    }
  }
  // A fixed seed gives the same 200 random texts on every run, so any failure can be repeated.
  uint64_t x = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
      // A 64-bit linear congruential step. Unsigned overflow wraps modulo 2^64, as the language
      // defines it.
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      // The top four bits give 0 to 15, so about 6 characters in 16 are delimiters. The others
      // range from 0x20 up to 0x20 + 0xDF = 0xFF.
      text += (x >> 60) < 6 ? ';' : static_cast<char>(0x20 + (x >> 33) % 0xE0);
    }
    check(text);
  }
}

TEST(TTokenizer, WithoutKeepLeadingEmptyALeadingDelimiterYieldsNothing) {
  std::vector<std::wstring> tokens;
  TTokenizer(L";a;b", L';', false).AllTokens(tokens);
  EXPECT_EQ(tokens, (std::vector<std::wstring>{L"a", L"b"}));
  // The vector still held "a" and "b", so an empty result shows that AllTokens replaces the
  // vector's content.
  TTokenizer(L";", L';', false).AllTokens(tokens);
  EXPECT_TRUE(tokens.empty());

  TTokenizer t(L"x;y", L';', true);
  ASSERT_TRUE(t.NextToken());
  EXPECT_EQ(t.Token(), L"x");
  ASSERT_TRUE(t.NextToken());
  EXPECT_EQ(t.Token(), L"y");
  EXPECT_FALSE(t.NextToken());
  // Once the tokens run out, NextToken keeps returning false.
  EXPECT_FALSE(t.NextToken());
}

// Each Take gives the next delimiter not yet taken, then the text's size for
// good. SkipTo forgets the delimiters before a position and never brings back
// one already taken; the parser skips to one past a record's end, which past
// the last record is one past the text's end.
TEST(TDelimiterScan, TakeAndSkipTo) {
  // SIZE_MAX marks a step that only calls Take. No case uses it as a real skip position.
  constexpr size_t JustTake = SIZE_MAX;  // a step without SkipTo
  struct Step {
    size_t skipTo;  // SkipTo(skipTo) first, unless JustTake
    size_t taken;   // what Take gives then
  };
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<Step> steps;
  };
  // Trace of the "back before taken ones" case: Take gives 1, then 4. SkipTo(0) cannot bring those
  // back, so Take gives 5. SkipTo(2) then finds no delimiter left untaken, so Take gives the size,
  // 7.
  const Case cases[] = {
      {"in order, then the size", "a;bc;;d",
       {{JustTake, 1}, {JustTake, 4}, {JustTake, 5}, {JustTake, 7}, {JustTake, 7}}},
      {"empty text", "", {{JustTake, 0}, {JustTake, 0}}},
      {"no delimiter", "abc", {{JustTake, 3}}},
      {"onto a delimiter", "a;bc;;d", {{4, 4}, {JustTake, 5}}},
      {"between delimiters", "a;bc;;d", {{2, 4}}},
      {"back before taken ones", "a;bc;;d", {{JustTake, 1}, {JustTake, 4}, {0, 5}, {2, 7}}},
      {"to the size", "a;bc;;d", {{7, 7}, {JustTake, 7}}},
      {"one past the end", "a;bc;;d", {{8, 7}, {JustTake, 7}}},
      {"one past the end after the last delimiter", "a;", {{JustTake, 1}, {3, 2}, {JustTake, 2}}},
      {"far past the end", "a;b", {{100, 3}, {JustTake, 3}}},
  };
  for (const Case& c : cases) {
    TDelimiterScan scan(c.text, ';');
    for (size_t i = 0; i < c.steps.size(); ++i) {
      // SkipTo runs before the Take of the same step, so the expected value is what Take returns
      // after the skip.
      if (c.steps[i].skipTo != JustTake) scan.SkipTo(c.steps[i].skipTo);
      EXPECT_EQ(scan.Take(), c.steps[i].taken) << c.name << ", step " << i;
    }
  }
}

TEST(ParseInteger64, ReadsTheNumberAtTheStartAndNeverFails) {
  constexpr uint64_t umax = std::numeric_limits<uint64_t>::max();
  constexpr int64_t smax = std::numeric_limits<int64_t>::max();
  constexpr int64_t smin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::wstring token;
    uint64_t u;
    int64_t s;
  };
  // Leading blanks are skipped and digits are read up to the first non-digit; no digits gives 0.
  // Unsigned, a minus sign wraps (-5 gives umax - 4) and overflow stops at umax. Signed, the value
  // is clamped to smax or smin.
  const Case cases[] = {
      {L"42", 42, 42},
      {L"  \t17x", 17, 17},
      {L"+5", 5, 5},
      {L"-5", umax - 4, -5},
      {L"", 0, 0},
      {L"x1", 0, 0},
      {L"-", 0, 0},
      {L"4294967295", 4294967295u, 4294967295},
      {L"18446744073709551615", umax, smax},
      {L"18446744073709551616", umax, smax},
      {L"9223372036854775807", 9223372036854775807u, smax},
      {L"-9223372036854775808", 9223372036854775808u, smin},
      {L"-99999999999999999999", umax, smin},
      {L"1.5", 1, 1},
  };
  // Both parsers get the same token, so each row pins the unsigned and the signed reading side by
  // side.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseUInt64(c.token), c.u) << std::string(c.token.begin(), c.token.end());
    EXPECT_EQ(ParseInt64(c.token), c.s) << std::string(c.token.begin(), c.token.end());
  }
}

TEST(ParseScaleFactor, StandardConversionWithAPointWhateverTheLocale) {
  struct Case {
    std::wstring token;
    double value;
  };
  // The comma in "1,5" ends the number after the 1 whatever the locale, just as "abc" ends it
  // after the 3.
  const Case cases[] = {{L"1.0", 1.0},   {L" 2.5", 2.5},  {L"-0.125", -0.125}, {L"1e3", 1000.0},
                        {L"+4", 4.0},    {L"3abc", 3.0},  {L".5", 0.5},        {L"7.", 7.0},
                        {L"1,5", 1.0}};
  for (const Case& c : cases) EXPECT_EQ(ParseScaleFactor(c.token), c.value);
  EXPECT_TRUE(std::isinf(ParseScaleFactor(L"inf")));
  EXPECT_TRUE(std::isnan(ParseScaleFactor(L"nan")));

  // None of these starts with a number, so each throws invalid_argument instead of giving 0 as
  // ParseInt64 would.
  for (const wchar_t* bad : {L"x", L"", L"  ", L"-", L"--1", L"+-1", L"e5"}) {
    EXPECT_THROW(ParseScaleFactor(bad), std::invalid_argument) << bad;
  }
  // 1e999 is beyond the range of a double, so this throws out_of_range rather than returning
  // infinity.
  EXPECT_THROW(ParseScaleFactor(L"1e999"), std::out_of_range);
}

TEST(ParseWordField, LowSixteenBitsOfAnInt) {
  EXPECT_EQ(ParseWordField(L"4"), 4);
  EXPECT_EQ(ParseWordField(L" 31"), 31);
  // Only the low 16 bits are kept: 65536 is 0x10000, which gives 0, and 65537 gives 1.
  EXPECT_EQ(ParseWordField(L"65536"), 0);
  EXPECT_EQ(ParseWordField(L"65537"), 1);
  // -1 keeps all sixteen low bits set, which gives 65535.
  EXPECT_EQ(ParseWordField(L"-1"), 65535);
  EXPECT_EQ(ParseWordField(L"12abc"), 12);
  EXPECT_THROW(ParseWordField(L"x"), std::invalid_argument);
  EXPECT_THROW(ParseWordField(L""), std::invalid_argument);
  // 2147483648 is one above the largest int, so it throws out_of_range before any bits are
  // dropped.
  EXPECT_THROW(ParseWordField(L"2147483648"), std::out_of_range);
}

TEST(ParseMotorTypeNumber, UnsignedDecimalOfAtMost32Bits) {
  EXPECT_EQ(ParseMotorTypeNumber(L" 64"), 64u);
  EXPECT_EQ(ParseMotorTypeNumber(L"64 x"), 64u);
  EXPECT_EQ(ParseMotorTypeNumber(L"4294967295"), 4294967295u);
  // 4294967296 is 2^32, one past the largest 32-bit unsigned value.
  EXPECT_THROW(ParseMotorTypeNumber(L"4294967296"), std::out_of_range);
  EXPECT_THROW(ParseMotorTypeNumber(L""), std::invalid_argument);
  // A minus sign is refused outright, unlike ParseUInt64, which wraps it.
  EXPECT_THROW(ParseMotorTypeNumber(L"-1"), std::invalid_argument);
  EXPECT_THROW(ParseMotorTypeNumber(L"x"), std::invalid_argument);
}

}  // namespace
