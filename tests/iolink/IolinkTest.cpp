// The IO-Link master wake-up through the library's export against a simulated
// master on a pseudo-terminal (COM4 through WUX_COM_DIR) or on UDP.
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/comlib/ComLib.h"
#include "tests/sim/Device.h"
#include "tests/sim/IolinkHandler.h"
#include "tests/wifi/WifiFixture.h"

namespace iolinktest {
namespace {

using wifitest::WifiExports;

constexpr uint8_t MasterStatus = 0x05;

class IolinkTest : public ::testing::Test {
 protected:
  static constexpr int ComPort = 4;

  IolinkTest() {
    setenv("WUX_COM_DIR", dir.Path().c_str(), 1);
    dev.AddHandler(std::make_unique<wuxsim::IolinkHandler>(MasterStatus));
  }
  void LinkSerial() {
    slave = dev.AddPty(dir.Path() + "/COM" + std::to_string(ComPort));
    dev.Start();
    ASSERT_EQ(lib.ConfigureSerial(ComPort, 19200), 1);
  }

  comlibtest::TempDir dir;
  wuxsim::Device dev{false};
  std::string slave;
  comlibtest::ComLib lib;
  WifiExports ex{lib};
};

TEST_F(IolinkTest, WakeUpSendsA2AndItsChecksumAndReturnsTheMastersByte) {
  LinkSerial();
  int reply = -1;
  EXPECT_EQ(ex.IolinkMasterWakeUp(&reply), 1);
  EXPECT_EQ(reply, MasterStatus);
  const auto requests = dev.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Frame, (std::vector<uint8_t>{0xA2, 0x00}));
  // The port stays open although the keep-open flag is not set.
  EXPECT_TRUE(wifitest::PortHeld(slave));
}

struct ReplyFault {
  const char* name;
  int corruptIndex;
  uint8_t corruptXor;
  int shortBy;
  bool silent;
  int result;
};

TEST_F(IolinkTest, AWrongOrMissingAnswerGivesItsCodeAndLeavesTheReply) {
  const ReplyFault cases[] = {
      {"checksum off by one (05 2F)", 1, 0x01, 0, false, -1},
      {"checksum with bit 6 set", 1, 0x40, 0, false, -1},
      {"checksum with bit 7 set", 1, 0x80, 0, false, -1},
      {"status byte changed", 0, 0x01, 0, false, -1},
      {"one byte only", -1, 0, 1, false, -300},
      {"no answer", -1, 0, 0, true, -300},
  };
  LinkSerial();
  for (const ReplyFault& c : cases) {
    SCOPED_TRACE(c.name);
    wuxsim::FaultKnobs f;
    f.CorruptIndex = c.corruptIndex;
    f.CorruptXor = c.corruptXor;
    f.ShortBy = c.shortBy;
    f.Silent = c.silent;
    dev.SetFaults(f);
    int reply = 1234;
    EXPECT_EQ(ex.IolinkMasterWakeUp(&reply), c.result);
    EXPECT_EQ(reply, 1234);
  }
  // A sound answer again after the faults.
  dev.SetFaults({});
  int reply = -1;
  EXPECT_EQ(ex.IolinkMasterWakeUp(&reply), 1);
  EXPECT_EQ(reply, MasterStatus);
}

TEST_F(IolinkTest, APortThatCannotBeOpenedGivesMinus100) {
  dev.Start();
  ASSERT_EQ(lib.ConfigureSerial(wifitest::MissingComPort, 19200), 1);
  int reply = 1234;
  EXPECT_EQ(ex.IolinkMasterWakeUp(&reply), -100);
  EXPECT_EQ(reply, 1234);
}

TEST_F(IolinkTest, WithoutATransportOrAReplyPointerNothingIsSent) {
  int reply = 1234;
  EXPECT_EQ(ex.IolinkMasterWakeUp(&reply), 0);
  EXPECT_EQ(reply, 1234);
  LinkSerial();
  EXPECT_EQ(ex.IolinkMasterWakeUp(nullptr), 0);
  EXPECT_TRUE(dev.Requests().empty());
}

TEST_F(IolinkTest, WakeUpOverUdp) {
  dev.AddUdp("127.7.2.1");
  dev.Start();
  ASSERT_EQ(lib.ConfigureEthernet(L"127.7.2.1", L""), 1);
  int reply = -1;
  EXPECT_EQ(ex.IolinkMasterWakeUp(&reply), 1);
  EXPECT_EQ(reply, MasterStatus);
}

}  // namespace
}  // namespace iolinktest
