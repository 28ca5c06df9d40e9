// Connecting through the loader: the link poll, the flags and the motor
// address, against a stand-in communication library that counts the reads.
#include <gtest/gtest.h>

#include <stdexcept>

#include "loader/Connect.h"
#include "loader/LoaderApi.h"
#include "tests/loader/LoaderFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/OwnAddress.h"

namespace {

using loader_test::FakeComLibrary;
using loader_test::LoaderStateTest;

class ConnectTest : public LoaderStateTest {
 protected:
  void SetUp() override {
    LoaderStateTest::SetUp();
    ASSERT_EQ(LoaderApi::SetComDLL(fake.Handle()), 0);
    fake.Reset();
  }
  FakeComLibrary fake{"complete"};
};

TEST_F(ConnectTest, PollOutcomes) {
  struct Case {
    const char* name;
    int answerOnRead;
    int result;
    int reads;
    int passes;
    bool connected;
  };
  // In every row passes equal reads minus one; for example, answering only on read 52 stops the
  // poll after 51 reads and 50 passes with -2, just as never answering does.
  const Case cases[] = {
      {"answers the first read", 1, 1, 1, 0, true},
      {"answers the second read", 2, 1, 2, 1, true},
      {"answers only the 51st read", 51, 1, 51, 50, true},
      {"never answers", 0, -2, 51, 50, false},
      {"would answer the 52nd read", 52, -2, 51, 50, false},
  };
  for (const Case& c : cases) {
    // All rows run inside one test, so each row repeats the whole reset and rebinding itself.
    SetUp();
    fake.Reset(c.answerOnRead);
    // Starting from the opposite value makes each row show that Configure itself set the flag.
    Connected = !c.connected;
    EthernetMode = true;
    EXPECT_EQ(LoaderApi::Configure(4), c.result) << c.name;
    EXPECT_EQ(fake.Reads(), c.reads) << c.name;
    EXPECT_EQ(MessagePasses(), c.passes) << c.name;
    EXPECT_EQ(Connected, c.connected) << c.name;
    EXPECT_EQ(EthernetMode, !c.connected) << c.name;  // only a success switches to serial
    for (int i = 0; i < fake.Reads(); ++i) {
      EXPECT_EQ(fake.ReadAddress(i), 255);
      EXPECT_EQ(fake.ReadRegister(i), RegLinkTest);
    }
    // The library's configure runs once before the poll, including when no read is ever answered.
    ASSERT_EQ(fake.ConfigureCalls(), 1) << c.name;
    EXPECT_EQ(fake.ConfigureArg(0), 4);
    EXPECT_EQ(fake.ConfigureArg(1), 255);
    EXPECT_EQ(fake.ConfigureArg(2), 1);
    EXPECT_EQ(fake.ConfigureArg(3), 5);
  }
}

// Ports of zero and below return 1 without calling the library or touching any state;
// ConfigureAddr does not store its address either.
TEST_F(ConnectTest, PortZeroOrBelowDoesNothing) {
  MotorAddress = 9;
  Connected = true;
  for (int port : {0, -3}) {
    EXPECT_EQ(LoaderApi::Configure(port), 1);
    EXPECT_EQ(LoaderApi::ConfigureAddr(port, 7), 1);
  }
  EXPECT_EQ(MotorAddress, 9);
  EXPECT_TRUE(Connected);
  EXPECT_EQ(fake.ConfigureCalls(), 0);
  EXPECT_EQ(fake.Reads(), 0);
}

// ConfigureAddr stores its address before polling, so a failed poll keeps it, and each read from
// index 0 to 50 goes to it; 300 is stored as is, and a later Configure sets 255 again.
TEST_F(ConnectTest, ConfigureAddrPollsItsAddressAndKeepsIt) {
  fake.Reset(0);
  EXPECT_EQ(LoaderApi::ConfigureAddr(4, 7), -2);
  EXPECT_EQ(MotorAddress, 7);
  EXPECT_EQ(fake.ConfigureArg(1), 7);
  EXPECT_EQ(fake.ReadAddress(0), 7);
  EXPECT_EQ(fake.ReadAddress(50), 7);

  fake.Reset(1);
  EXPECT_EQ(LoaderApi::ConfigureAddr(4, 300), 1);  // no range test
  EXPECT_EQ(MotorAddress, 300);
  fake.Reset(1);
  EXPECT_EQ(LoaderApi::Configure(4), 1);
  EXPECT_EQ(fake.ReadAddress(0), 255);
  EXPECT_EQ(MotorAddress, 255);
}

// The Ethernet connect polls address 255 like Configure but leaves the stored motor address at 12.
TEST_F(ConnectTest, EthernetPollsAddress255AndLeavesTheMotorAddress) {
  MotorAddress = 12;
  const std::wstring address = wuxtest::Wide(wuxtest::OwnAddress("0.1"));
  EXPECT_EQ(LoaderApi::ConfigureEthernet(address, wuxtest::Wide(wuxtest::OwnAddress("0.2"))), 1);
  EXPECT_EQ(fake.EthernetCalls(), 1);
  EXPECT_EQ(fake.EthernetAddress(), address);
  EXPECT_EQ(fake.ReadAddress(0), 255);
  EXPECT_EQ(MotorAddress, 12);
  EXPECT_TRUE(Connected);
  EXPECT_TRUE(EthernetMode);

  // A failed serial connect keeps the Ethernet flag; a successful one clears it.
  fake.Reset(0);
  EXPECT_EQ(LoaderApi::Configure(4), -2);
  EXPECT_FALSE(Connected);
  EXPECT_TRUE(EthernetMode);
  fake.Reset(1);
  EXPECT_EQ(LoaderApi::Configure(4), 1);
  EXPECT_FALSE(EthernetMode);

  // A failed Ethernet connect, run here after the serial success that cleared EthernetMode, leaves
  // both flags false.
  fake.Reset(0);
  EXPECT_EQ(LoaderApi::ConfigureEthernet(address, L""), -2);
  EXPECT_FALSE(Connected);
  EXPECT_FALSE(EthernetMode);
}

// The exception comes from the first message pass, so exactly one read has happened when it
// arrives.
TEST_F(ConnectTest, ExceptionsDuringThePoll) {
  // Configure catches it: -2, the address already set, Connected as it was.
  fake.Reset(0);
  Connected = true;
  ThrowFromNextPass();
  EXPECT_EQ(LoaderApi::ConfigureAddr(4, 8), -2);
  EXPECT_EQ(MotorAddress, 8);
  EXPECT_TRUE(Connected);
  EXPECT_EQ(fake.Reads(), 1);

  // ConfigureEthernet lets it through.
  fake.Reset(0);
  ThrowFromNextPass();
  EXPECT_THROW(LoaderApi::ConfigureEthernet(wuxtest::Wide(wuxtest::OwnAddress("0.1")), L""), std::runtime_error);
  EXPECT_TRUE(Connected);
}

// ConnectSerial and ConnectEthernet write their outcome to the flag passed in and return 1 or 0
// rather than 1 or -2.
TEST_F(ConnectTest, ConnectFunctionsReportThroughTheirFlag) {
  bool flag = false;
  EXPECT_EQ(ConnectSerial(2, &flag), 1);
  EXPECT_TRUE(flag);
  EXPECT_FALSE(Connected);  // only the flag passed in changes
  fake.Reset(0);
  EXPECT_EQ(ConnectEthernet(wuxtest::Wide(wuxtest::OwnAddress("0.9")), L"", &flag), 0);
  EXPECT_FALSE(flag);
}

// With the link test export absent, no poll loop runs at all, so Connected ends false and no
// message pass happens.
TEST_F(ConnectTest, MissingLinkTestEntryCountsAsNoAnswer) {
  FakeComLibrary noRead("no_GetRegister");
  ASSERT_EQ(LoaderApi::SetComDLL(noRead.Handle()), 0);
  Connected = true;
  EXPECT_EQ(LoaderApi::Configure(4), -2);
  EXPECT_FALSE(Connected);
  EXPECT_EQ(MessagePasses(), 0);
}

}  // namespace
