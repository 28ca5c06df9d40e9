// UTF-8 conversions under the 16-bit character model, and the mutex registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "loader/SharedMutex.h"
#include "loader/Utilities.h"

namespace {

TEST(Utf8, ConvertsBothWays) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  const Case cases[] = {
      {L"", ""},
      {L"\x41\xA9\x20AC", "\x41\xC2\xA9\xE2\x82\xAC"},
      {std::wstring(1, L'\0'), std::string(1, '\0')},
      {L"\x7F\x80\x7FF\x800\xFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {L"\xD7FF\xE000", "\xED\x9F\xBF\xEE\x80\x80"},  // either side of the surrogates
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
  }
}

TEST(Utf8, TextOutsideTheModelGivesEmptyResults) {
  const std::wstring unencodable[] = {
      L"a\xD83D\xDE00", L"\xD800", L"x\xDFFF", std::wstring(1, static_cast<wchar_t>(0x1F600)),
      std::wstring(1, static_cast<wchar_t>(-1))};
  for (const std::wstring& w : unencodable) EXPECT_EQ(WideToUtf8(w), "");

  const std::string undecodable[] = {
      "\xF0\x9F\x98\x80",  // above U+FFFF
      "\xC3\x28",          // bad continuation byte
      "\xE2\x28\xAC",      // bad second byte of three
      "\xE2\x82\x28",      // bad third byte
      "a\x80",             // lead byte from the continuation range
      "\xE2\x82",          // incomplete
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // encoded surrogate, the first
      "\xED\xBF\xBF",      // and the last
      "\xFF"};
  for (const std::string& s : undecodable) EXPECT_EQ(Utf8ToWide(s), L"") << s;
}

// The text handed over ends inside a character, whatever bytes follow it in
// memory.
TEST(Utf8, TextThatEndsInsideACharacterGivesAnEmptyResult) {
  const std::string_view text = "a\xC3\xA9\xE2\x82\xAC";  // a, U+00E9, U+20AC
  EXPECT_EQ(Utf8ToWide(text.substr(0, 3)), L"a\xE9");
  for (size_t cut : {2, 4, 5}) EXPECT_EQ(Utf8ToWide(text.substr(0, cut)), L"") << cut;
}

TEST(Utf8, FirstConversionRegistersOneMutexAndLaterOnesAddNothing) {
  WideToUtf8(L"x");
  ASSERT_NE(utilitiesnb_mutex, nullptr);
  const auto list = GetSharedGlobalMutexList();
  const size_t before = list->size();
  EXPECT_EQ(std::count(list->begin(), list->end(), utilitiesnb_mutex), 1);
  const auto mutex = utilitiesnb_mutex;
  for (int i = 0; i < 10; ++i) Utf8ToWide(WideToUtf8(L"abc"));
  EXPECT_EQ(list->size(), before);
  EXPECT_EQ(utilitiesnb_mutex, mutex);
}

TEST(Utf8, ConversionsFromSeveralThreadsAgree) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      int good = 0;
      for (int i = 0; i < 500; ++i) {
        const std::wstring text = L"\x20AC" + std::to_wstring(t * 1000 + i);
        good += Utf8ToWide(WideToUtf8(text)) == text;
      }
      ok[t] = good;
    });
  }
  for (auto& th : threads) th.join();
  for (int good : ok) EXPECT_EQ(good, 500);
}

TEST(SharedMutexRegistry, RegistersEachMutexOnce) {
  auto list = GetSharedGlobalMutexList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(GetSharedGlobalMutexList(), list);  // created once

  std::shared_ptr<std::mutex> mine;
  const auto created = GetOrCreateSharedMutex(mine);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(created, mine);
  const size_t size = list->size();
  EXPECT_EQ(std::count(list->begin(), list->end(), mine), 1);

  EXPECT_FALSE(RegisterSharedMutex(mine));
  EXPECT_EQ(GetOrCreateSharedMutex(mine), created);  // filled: returned, not registered again
  EXPECT_EQ(list->size(), size);

  auto other = std::make_shared<std::mutex>();
  EXPECT_TRUE(RegisterSharedMutex(other));
  EXPECT_EQ(list->size(), size + 1);
  EXPECT_GE(other.use_count(), 2);  // the registry keeps a reference
}

TEST(SharedMutexRegistry, ListDeleterReleasesEveryMutex) {
  auto* list = new TMutexList;
  auto m = std::make_shared<std::mutex>();
  list->push_back(m);
  list->push_back(m);
  EXPECT_EQ(m.use_count(), 3);
  DeleteMutexList(list);
  EXPECT_EQ(m.use_count(), 1);
}

}  // namespace
