// How the AT channel treats the serial port, counted on the pseudo-terminal:
// its commands open the port only when it is closed, whatever the keep-open
// flag says, and close it afterwards unless the flag is set; the escape into
// command mode always opens the port anew, and neither it nor the exit from
// pass-through mode closes it.
#include <utility>
#include <vector>

#include "tests/support/LineOpenings.h"
#include "tests/wifi/WifiFixture.h"

namespace wifitest {
namespace {

enum class AtCall { SendAt, GetAt, EnterAtMode, ExitPassThrough, SaveWithoutRestart, WifiScan };

struct PortCase {
  const char* name;
  AtCall call;
  bool keepOpen;
  bool portOpen;                // the port is open before the call
  std::pair<int, int> counted;  // openings and closings during the call
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class AtPort : public WifiTest, public ::testing::WithParamInterface<PortCase> {
 protected:
  // The call's result as the module's answers make it.
  int Expected(AtCall call) { return call == AtCall::SaveWithoutRestart ? 0 : 1; }
  int Run(AtCall call) {
    Strings lines;
    std::string value;
    switch (call) {
      case AtCall::SendAt:
        return lib.SendAT(L"UMLA", L"1", &lines);
      case AtCall::GetAt:
        return lib.GetAT(L"UWSC", L"0", &value);
      case AtCall::EnterAtMode:
        return lib.EnterATMode();
      case AtCall::ExitPassThrough:
        return lib.ExitPassThrough();
      case AtCall::SaveWithoutRestart:
        return lib.SaveATReset(false);
      case AtCall::WifiScan:
        return lib.GetWifiScan(&lines);
    }
    return -99;
  }
};

TEST_P(AtPort, OpeningsAndClosingsOfTheCall) {
  const PortCase& c = GetParam();
  module->Answers["AT+UMLA=1"] = "\r\nOK\r\n";
  module->Answers["AT+UWSC=0"] = "\r\n+UWSC:0,ok\r\nOK\r\n";
  // In pass-through mode the module answers the escape.
  module->CommandMode = c.call != AtCall::EnterAtMode;
  Link(c.keepOpen);
  if (c.portOpen) {
    ASSERT_EQ(lib.OpenPort(), 1);
  }
  wuxtest::LineOpenings line(slave_);
  ASSERT_TRUE(line.Watching());

  EXPECT_EQ(Run(c.call), Expected(c.call)) << Traffic();
  // Opening an open port closes it first.
  EXPECT_EQ(line.Take(), c.counted);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AtPort,
    ::testing::Values(PortCase{"SendAtClosed", AtCall::SendAt, false, false, {1, 1}},
                      PortCase{"SendAtOpen", AtCall::SendAt, false, true, {0, 1}},
                      PortCase{"SendAtKeptOpen", AtCall::SendAt, true, true, {0, 0}},
                      PortCase{"GetAtOpen", AtCall::GetAt, false, true, {0, 1}},
                      PortCase{"EnterAtModeKeptOpen", AtCall::EnterAtMode, true, true, {1, 1}},
                      PortCase{"ExitPassThroughClosed", AtCall::ExitPassThrough, false, false, {1, 0}},
                      PortCase{"ExitPassThroughOpen", AtCall::ExitPassThrough, false, true, {0, 0}},
                      PortCase{"SaveWithoutRestartOpen", AtCall::SaveWithoutRestart, false, true, {0, 1}},
                      // Two commands and the scan, each on a port of its own ...
                      PortCase{"WifiScanClosed", AtCall::WifiScan, false, false, {3, 3}},
                      // ... or all on the port the first one opened.
                      PortCase{"WifiScanKept", AtCall::WifiScan, true, false, {1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wifitest
