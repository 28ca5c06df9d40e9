#include "tests/support/OwnAddress.h"

#include <gtest/gtest.h>

namespace wuxtest {

int TestIndex() {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  const ::testing::TestInfo* current = unit.current_test_info();
  int index = 0;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j, ++index) {
      if (suite.GetTestInfo(j) == current) return index;
    }
  }
  return -1;
}

std::string OwnUdpAddress(const std::string& net, int firstBlock) {
  const int index = TestIndex();
  if (index < 0) {
    ADD_FAILURE() << "test not found in its own program";
    return net + "." + std::to_string(firstBlock - 1) + ".1";
  }
  return net + "." + std::to_string(firstBlock + index / 250) + "." + std::to_string(1 + index % 250);
}

}  // namespace wuxtest
