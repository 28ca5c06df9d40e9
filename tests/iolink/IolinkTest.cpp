// The IO-Link master wake-up through the library's export against a simulated
// master on a pseudo-terminal (COM4 through WUX_COM_DIR) or on UDP.
#include <string>
#include <vector>

#include "tests/iolink/IolinkFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/OwnAddress.h"

namespace iolinktest {
namespace {

// A COM port number with no line behind it.
constexpr int MissingComPort = 9;

using IolinkTest = IolinkMaster;

TEST_F(IolinkTest, WakeUpSendsA2AndItsChecksumAndReturnsTheMastersByte) {
  LinkSerial();
  int reply = -1;
  EXPECT_EQ(lib.IolinkMasterWakeUp(&reply), 1);
  EXPECT_EQ(reply, MasterStatus);
  const auto requests = dev.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Frame, (std::vector<uint8_t>{0xA2, 0x00}));
  // The port stays open although the keep-open flag is not set.
  EXPECT_TRUE(PortHeld());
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
    EXPECT_EQ(lib.IolinkMasterWakeUp(&reply), c.result);
    EXPECT_EQ(reply, 1234);
  }
  // A sound answer again after the faults.
  dev.SetFaults({});
  int reply = -1;
  EXPECT_EQ(lib.IolinkMasterWakeUp(&reply), 1);
  EXPECT_EQ(reply, MasterStatus);
}

TEST_F(IolinkTest, APortThatCannotBeOpenedGivesMinus100) {
  dev.Start();
  ASSERT_EQ(lib.ConfigureSerial(MissingComPort, 19200), 1);
  int reply = 1234;
  EXPECT_EQ(lib.IolinkMasterWakeUp(&reply), -100);
  EXPECT_EQ(reply, 1234);
}

TEST_F(IolinkTest, WithoutATransportOrAReplyPointerNothingIsSent) {
  int reply = 1234;
  EXPECT_EQ(lib.IolinkMasterWakeUp(&reply), 0);
  EXPECT_EQ(reply, 1234);
  LinkSerial();
  EXPECT_EQ(lib.IolinkMasterWakeUp(nullptr), 0);
  EXPECT_TRUE(dev.Requests().empty());
}

TEST_F(IolinkTest, WakeUpOverUdp) {
  const std::string address = wuxtest::OwnAddress("2.1");
  dev.AddUdp(address);
  dev.Start();
  ASSERT_EQ(lib.ConfigureEthernet(wuxtest::Wide(address), L""), 1);
  int reply = -1;
  EXPECT_EQ(lib.IolinkMasterWakeUp(&reply), 1);
  EXPECT_EQ(reply, MasterStatus);
}

}  // namespace
}  // namespace iolinktest
