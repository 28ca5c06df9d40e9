// The store's room follows what it holds: the states and their duplicate
// index grow with the records actually added (a text of repeats keeps them
// small), clearing costs what is held, and room left by a larger load is
// given back at the next one.
#include <gtest/gtest.h>

#include "loader/StateIndex.h"
#include "tests/loader/TestSupport.h"
#include "tests/qvmgen/QvmWriter.h"

namespace {

using loader_test::StoreTest;
using loader_test::Wide;

std::string Distinct(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) text += ';';
    text += std::to_string(i);
    text += ";0;1.0;4;0;31;1";
  }
  return text;
}

std::wstring ControlSetup(const std::string& recordText) {
  return L"ControlSetup =" + Wide(qvmgen::EncodeControlSetup(recordText));
}

TEST_F(StoreTest, RepeatedRecordsTakeTheRoomOfOne) {
  std::string text = "5;0;1.0;4;0;31;1";
  for (int i = 0; i < 15; ++i) text += ";" + text;  // 32 768 copies
  ASSERT_TRUE(Store().ParseLine(ControlSetup(text)));
  EXPECT_EQ(Store().States().size(), 1u);
  EXPECT_LE(Store().States().capacity(), 64u);
  EXPECT_EQ(Store().Index().SlotCount(), 16u);
}

TEST_F(StoreTest, RoomOfALargerLoadIsGivenBackAtTheNextOne) {
  ASSERT_TRUE(Store().ParseLine(ControlSetup(Distinct(5000))));
  EXPECT_EQ(Store().Index().SlotCount(), 16384u);  // at most half full
  // Emptied, the store keeps the room of the 5000 states for the next load
  // of a file that size.
  Store().Clear();
  EXPECT_EQ(Store().Index().SlotCount(), 16384u);
  EXPECT_GE(Store().States().capacity(), 5000u);
  Store().Clear();  // nothing held: nothing changes
  EXPECT_EQ(Store().Index().SlotCount(), 16384u);
  EXPECT_GE(Store().States().capacity(), 5000u);
  ASSERT_TRUE(Store().ParseLine(ControlSetup(Distinct(10))));
  // Emptied after holding 10 states, it keeps room for about 10.
  Store().Clear();
  EXPECT_EQ(Store().Index().SlotCount(), 32u);
  EXPECT_LE(Store().States().capacity(), 2u * 10 + 64);
  // The states added then are still told apart from repeats.
  ASSERT_TRUE(Store().ParseLine(ControlSetup(Distinct(3) + ";" + Distinct(3))));
  EXPECT_EQ(Store().States().size(), 3u);
}

TEST(StateIndex, ClearKeepsTheSizeItsStatesNeededAndNoMore) {
  TStateMap states;
  TStateIndex index;
  TParamControlState s;
  for (uint64_t i = 1; i <= 100; ++i) {
    s.SetRegNo(i);
    index.Insert(states.Append(s), TStateIndex::Hash(s));
  }
  EXPECT_EQ(index.SlotCount(), 256u);
  EXPECT_TRUE(index.Contains(s, TStateIndex::Hash(s), states));
  index.Clear();
  EXPECT_EQ(index.SlotCount(), 256u);
  EXPECT_FALSE(index.Contains(s, TStateIndex::Hash(s), states));
  index.Clear();
  EXPECT_EQ(index.SlotCount(), 256u);
  index.Insert(0, TStateIndex::Hash(states.at(0)));
  index.Clear();
  EXPECT_EQ(index.SlotCount(), 16u);
}

}  // namespace
