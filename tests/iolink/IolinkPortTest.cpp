// How the IO-Link wake-up treats the serial port: it opens the port unless
// the keep-open flag is set and the port is already open, and it never
// closes it. Openings and closings are counted on the pseudo-terminal.
#include <utility>

#include "tests/iolink/IolinkFixture.h"
#include "tests/support/LineOpenings.h"

namespace iolinktest {
namespace {

struct PortCase {
  const char* name;
  bool keepOpen;
  std::pair<int, int> first;   // openings and closings of the first wake-up
  std::pair<int, int> second;  // ... and of the second, with the port left open
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class IolinkPortTest : public IolinkMaster, public ::testing::WithParamInterface<PortCase> {};

TEST_P(IolinkPortTest, OpensUnlessKeptOpenAndNeverCloses) {
  const PortCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(LinkSerial());
  ASSERT_EQ(lib.setCacheStatus(c.keepOpen), c.keepOpen ? 1 : 0);
  wuxtest::LineOpenings line(slave_);
  ASSERT_TRUE(line.Watching());

  int reply = -1;
  ASSERT_EQ(lib.IolinkMasterWakeUp(&reply), 1) << Traffic();
  EXPECT_EQ(line.Take(), c.first);
  ASSERT_EQ(lib.IolinkMasterWakeUp(&reply), 1) << Traffic();
  EXPECT_EQ(line.Take(), c.second);
  EXPECT_TRUE(PortHeld());
}

INSTANTIATE_TEST_SUITE_P(
    KeepOpenFlag, IolinkPortTest,
    ::testing::Values(
        // Open closes an open port first, so the second wake-up re-opens it.
        PortCase{"NotSet", false, {1, 0}, {1, 1}},
        PortCase{"Set", true, {1, 0}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace iolinktest
