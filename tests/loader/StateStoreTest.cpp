// The parameter control state, its store and the store's iterators.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <new>

#include "loader/DllEntry.h"
#include "loader/PCStateIterator.h"
#include "tests/loader/TestSupport.h"

namespace {

using loader_test::StoreTest;

// Only the register number and value are set; every other field keeps the default that
// DefaultsAndEquality checks (scale 1.0, 4 bytes, bits 0 to 31, mask 4294967295).
TParamControlState State(uint64_t regNo, int64_t value = 0) {
  TParamControlState s;
  s.SetRegNo(regNo);
  s.SetRegValue(value);
  return s;
}

// The iterator starts before the first element, so Next must run before each RegNo read; the loop
// ends when Next returns false past the last state.
std::vector<uint64_t> RegNos(const TStateMap& states) {
  std::vector<uint64_t> out;
  TPCStateIterator it(states);
  while (it.Next()) out.push_back(it.RegNo());
  return out;
}

TEST(ParamControlState, DefaultsAndEquality) {
  const TParamControlState s;
  EXPECT_EQ(s.RegNo(), 0u);
  EXPECT_EQ(s.RegValue(), 0);
  EXPECT_EQ(s.RegScaleFactor(), 1.0);
  EXPECT_EQ(s.RegBytes(), 4);
  EXPECT_EQ(s.FromBit(), 0);
  EXPECT_EQ(s.ToBit(), 31);
  EXPECT_EQ(s.BitMask(), 4294967295u);
  EXPECT_EQ(TParamControlState::FieldCount, 7);

  // Each field on its own makes two states differ.
  const std::function<void(TParamControlState&)> changes[] = {
      [](TParamControlState& x) { x.SetRegNo(1); },
      [](TParamControlState& x) { x.SetRegValue(1); },
      [](TParamControlState& x) { x.SetRegScaleFactor(2.0); },
      [](TParamControlState& x) { x.SetRegBytes(2); },
      [](TParamControlState& x) { x.SetFromBit(1); },
      [](TParamControlState& x) { x.SetToBit(7); },
      [](TParamControlState& x) { x.SetBitMask(0xFF); },
  };
  // Each change starts from a fresh default state, which must equal s before one field is altered,
  // so each of the seven fields is shown to take part in equality on its own.
  for (const auto& change : changes) {
    TParamControlState other;
    EXPECT_EQ(other, s);
    change(other);
    EXPECT_NE(other, s);
  }
  // A NaN scale factor never equals itself as a double: the same object still compares equal, but
  // a copy holding the same NaN does not.
  TParamControlState nan;
  nan.SetRegScaleFactor(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(nan, nan);  // the very same object
  EXPECT_NE(TParamControlState(nan), nan);
}

TEST(StoreLifetime, CreateTwiceThrowsAndKeepsTheFirstStore) {
  // Start with no store, whatever earlier tests left behind, so that Instance has nothing to
  // return.
  TParamControlStateManager::Destroy();
  EXPECT_FALSE(TParamControlStateManager::Exists());
  try {
    TParamControlStateManager::Instance();
    FAIL() << "Instance without a store";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  TParamControlStateManager::Destroy();  // nothing to destroy: nothing happens

  TParamControlStateManager::Create();
  TParamControlStateManager* first = TParamControlStateManager::Instance();
  first->Add(State(7));
  // A second Create throws the same bad_alloc; the checks after it show that Instance still
  // returns the first store, with its one state.
  try {
    TParamControlStateManager::Create();
    FAIL() << "second Create";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  EXPECT_EQ(TParamControlStateManager::Instance(), first);
  EXPECT_EQ(first->States().size(), 1u);
  TParamControlStateManager::Destroy();
  EXPECT_FALSE(TParamControlStateManager::Exists());
}

TEST_F(StoreTest, AddKeysStatesInOrderAndRejectsDuplicatesAndRegisterZero) {
  EXPECT_FALSE(Store().Add(State(0)));  // also with an empty map
  EXPECT_TRUE(Store().States().empty());
  EXPECT_TRUE(Store().Add(State(10, 1)));
  EXPECT_TRUE(Store().Add(State(20, 2)));
  EXPECT_FALSE(Store().Add(State(10, 1)));  // verbatim repeat
  EXPECT_TRUE(Store().Add(State(30, 3)));
  EXPECT_TRUE(Store().Add(State(10, 4)));  // same register, other value

  TParamControlState scaled = State(10, 1);
  scaled.SetRegScaleFactor(0.5);
  EXPECT_TRUE(Store().Add(scaled));
  TParamControlState wide = State(10, 1);
  wide.SetRegBytes(2);
  EXPECT_TRUE(Store().Add(wide));
  EXPECT_FALSE(Store().Add(wide));

  // Keys are positions 0, 1, 2 and so on in insertion order, not register numbers. Six Adds
  // succeeded, so the keys run 0 to 5, and register 10 appears three times because those states
  // differ in value, scale or byte count.
  uint32_t expectedKey = 0;
  for (const auto& [key, state] : Store().States()) EXPECT_EQ(key, expectedKey++);
  EXPECT_EQ(RegNos(Store().States()), (std::vector<uint64_t>{10, 20, 30, 10, 10, 10}));

  Store().Clear();
  EXPECT_TRUE(Store().States().empty());
  EXPECT_TRUE(Store().Add(State(10, 1)));  // no longer a duplicate after Clear
  // After Clear the keys start again from 0.
  EXPECT_EQ(Store().States().begin()->first, 0u);
}

TEST_F(StoreTest, ZeroScaleFactorsOfBothSignsAreDuplicatesNanNever) {
  TParamControlState plus = State(5), minus = State(5), nan = State(6);
  plus.SetRegScaleFactor(0.0);
  minus.SetRegScaleFactor(-0.0);
  nan.SetRegScaleFactor(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(Store().Add(plus));
  // 0.0 and -0.0 compare equal as doubles, so the second state counts as a duplicate; the two NaN
  // states are both stored, which gives 3.
  EXPECT_FALSE(Store().Add(minus));
  EXPECT_TRUE(Store().Add(nan));
  EXPECT_TRUE(Store().Add(nan));  // NaN never compares equal
  EXPECT_EQ(Store().States().size(), 3u);
}

TEST_F(StoreTest, IteratorWalksResetsAndStopsAtTheEnd) {
  // On an empty store Next returns false, and it keeps returning false on later calls.
  TPCStateIterator empty(Store().States());
  EXPECT_FALSE(empty.Next());
  EXPECT_FALSE(empty.Next());

  TParamControlState a = State(1, -5);
  a.SetFromBit(3);
  a.SetToBit(9);
  a.SetBitMask(0x3F8);
  Store().Add(a);
  Store().Add(State(2));
  Store().Add(State(3));
  TPCStateIterator it(Store().States());
  EXPECT_FALSE(it.NotAtEnd());  // before the first element
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.RegNo(), 1u);
  EXPECT_EQ(it.RegValue(), -5);
  EXPECT_EQ(it.FromBit(), 3);
  EXPECT_EQ(it.ToBit(), 9);
  EXPECT_EQ(it.BitMask(), 0x3F8u);
  ASSERT_TRUE(it.Next());
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.RegNo(), 3u);
  EXPECT_FALSE(it.Next());
  EXPECT_FALSE(it.Next());
  // Past the end Next stays false; Reset puts the iterator back before the first element, so the
  // next call to Next yields register 1 again.
  it.Reset();
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.RegNo(), 1u);
}

TEST_F(StoreTest, AddingManyDistinctStatesStaysFast) {
  // With a scan per Add this takes minutes; with the index, milliseconds.
  const auto start = std::chrono::steady_clock::now();
  // Register numbers cycle through 1 to 5000, but each value i is unique, so all 200000 states
  // differ. The second loop repeats the first 1000 states exactly, so each one is rejected as a
  // duplicate.
  for (uint64_t i = 1; i <= 200000; ++i) ASSERT_TRUE(Store().Add(State(i % 5000 + 1, static_cast<int64_t>(i))));
  for (uint64_t i = 1; i <= 1000; ++i) ASSERT_FALSE(Store().Add(State(i % 5000 + 1, static_cast<int64_t>(i))));
  EXPECT_EQ(Store().States().size(), 200000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace

namespace {

TEST(DllEntryPoint, CreatesTheStoreOnAttachAndDestroysItOnDetach) {
  // Start without a store so that the first process attach has to create one.
  TParamControlStateManager::Destroy();
  EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  ASSERT_TRUE(TParamControlStateManager::Exists());
  TParamControlStateManager* store = TParamControlStateManager::Instance();
  TParamControlState s;
  s.SetRegNo(3);
  store->Add(s);
  // A second process attach keeps the existing store and its state instead of replacing them.
  EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);  // an existing store stays
  EXPECT_EQ(TParamControlStateManager::Instance(), store);
  // Thread attach, thread detach and the unknown reason 7 each return 1 and leave the store
  // untouched; only process detach destroys it.
  for (int reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, 7}) {
    EXPECT_EQ(DllEntryPoint(nullptr, reason, nullptr), 1);
    EXPECT_EQ(TParamControlStateManager::Instance()->States().size(), 1u);
  }
  EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
  EXPECT_FALSE(TParamControlStateManager::Exists());
}

}  // namespace
