// How module information and the PROFIBUS data read treat the serial port,
// counted on the pseudo-terminal: the PROFIBUS data read opens the port
// before its exchange and closes it after, whatever the keep-open flag and
// the port's state; module information opens it by the port rule and never
// closes it.
#include <utility>

#include "tests/blocks/BlocksFixture.h"
#include "tests/support/LineOpenings.h"

namespace blockstest {
namespace {

enum class Command { ProfiData, ModuleInfo };

struct PortCase {
  const char* name;
  Command command;
  bool keepOpen;
  bool portOpen;                // the port is open before the call
  std::pair<int, int> counted;  // openings and closings during the call
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class BlockPort : public Motor, public ::testing::WithParamInterface<PortCase> {};

TEST_P(BlockPort, OpeningsAndClosingsOfTheCall) {
  const PortCase& c = GetParam();
  SetBlob(wuxsim::FlashBlockHandler::ProfiDataKey, Bytes({1, 2}));
  SetBlob(wuxsim::FlashBlockHandler::ModuleInfoKey, Bytes({3, 4}));
  Connect(Link::Serial);
  ASSERT_EQ(lib.setCacheStatus(c.keepOpen), c.keepOpen ? 1 : 0);
  if (c.portOpen) {
    ASSERT_EQ(lib.OpenPort(), 1);
  }
  wuxtest::LineOpenings line(slave_);
  ASSERT_TRUE(line.Watching());

  if (c.command == Command::ProfiData) {
    std::vector<uint8_t> dest(12, 0xEE);
    EXPECT_EQ(lib.GetProfiData(dest.data()), 1);
    EXPECT_EQ(Hex({dest.begin(), dest.begin() + 2}), "01 02") << Traffic();
  } else {
    uint8_t info0 = 0, info1 = 0;
    EXPECT_EQ(lib.GetModuleInfo(&info0, &info1), 1) << Traffic();
  }
  // Opening an open port closes it first.
  EXPECT_EQ(line.Take(), c.counted);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BlockPort,
    ::testing::Values(PortCase{"ProfiDataClosed", Command::ProfiData, false, false, {1, 1}},
                      PortCase{"ProfiDataKeptOpen", Command::ProfiData, true, true, {1, 2}},
                      PortCase{"ModuleInfoClosed", Command::ModuleInfo, false, false, {1, 0}},
                      PortCase{"ModuleInfoOpen", Command::ModuleInfo, false, true, {1, 1}},
                      PortCase{"ModuleInfoKeptOpen", Command::ModuleInfo, true, true, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace blockstest
