// Connecting through the loader to the device simulator with the real
// communication library: over a pseudo-terminal and over UDP.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "loader/LoaderApi.h"
#include "platform/Text.h"
#include "tests/loader/LoaderFixture.h"
#include "tests/loader/TestSupport.h"

#ifdef WUX_HAVE_SIM
#include "tests/sim/Device.h"
#include "tests/support/OwnAddress.h"

namespace {

using loader_test::LoaderStateTest;
using loader_test::TempDir;

// Each test binds its own copy of the communication library, so that it gets
// a fresh worker object and link (the library fixes serial or UDP at its
// first configuration).
class SimConnectTest : public LoaderStateTest {
 protected:
  void SetUp() override {
    LoaderStateTest::SetUp();
    const std::string original = std::string(WUX_BIN_DIR) + "/Wux_Com_control.so";
    if (!std::filesystem::exists(original)) GTEST_SKIP() << "communication library not built";
    std::filesystem::copy_file(original, dir / "Wux_Com_control.so");
    com = platform::LoadLibraryW(platform::FileNameToWide(dir / "Wux_Com_control.so"));
    ASSERT_NE(com, nullptr);
    ASSERT_EQ(LoaderApi::SetComDLL(com), 0);
    setenv("WUX_COM_DIR", dir.Path().c_str(), 1);
  }
  size_t Reads(wuxsim::Device& device) {
    size_t n = 0;
    for (const auto& r : device.Requests()) n += r.Kind == "read" && r.Register == 1;
    return n;
  }

  TempDir dir;
  platform::HMODULE com = nullptr;
};

TEST_F(SimConnectTest, MotorAnsweringTheFirstReadConnects) {
  wuxsim::Device device;
  device.AddPty(dir / "COM6");
  device.Start();
  EXPECT_EQ(LoaderApi::Configure(6), 1);
  EXPECT_TRUE(Connected);
  EXPECT_FALSE(EthernetMode);
  EXPECT_EQ(MessagePasses(), 0);
  EXPECT_EQ(Reads(device), 1u);
  for (const auto& r : device.Requests()) EXPECT_EQ(r.Address, 255);
}

// The communication library tries every read 10 times; a reply the motor
// spoils fails an attempt at once, so a motor that never answers properly
// costs no time-outs.
constexpr size_t AttemptsPerRead = 10;

// A program that looks for its motor port by port: a port that does not
// exist fails at once, and the next Configure reaches the motor on its port.
TEST_F(SimConnectTest, PortThatDoesNotExistThenTheMotorsPort) {
  wuxsim::Device device;
  device.AddPty(dir / "COM6");
  device.Start();
  EXPECT_EQ(LoaderApi::Configure(5), -2);
  EXPECT_FALSE(Connected);
  EXPECT_EQ(LoaderApi::Configure(6), 1);
  EXPECT_TRUE(Connected);
  EXPECT_EQ(Reads(device), 1u);
}

TEST_F(SimConnectTest, MotorThatNeverAnswersCosts51Reads) {
  wuxsim::Device device;
  device.AddPty(dir / "COM6");
  wuxsim::FaultKnobs faults;
  faults.CorruptIndex = 0;
  device.SetFaults(faults);
  device.Start();
  Connected = true;
  EXPECT_EQ(LoaderApi::Configure(6), -2);
  EXPECT_FALSE(Connected);
  EXPECT_EQ(MessagePasses(), 50);
  EXPECT_EQ(Reads(device), 51 * AttemptsPerRead);
}

TEST_F(SimConnectTest, MotorAnsweringOnlyThe51stReadConnects) {
  wuxsim::Device device;
  device.AddPty(dir / "COM6");
  wuxsim::FaultKnobs faults;
  faults.CorruptIndex = 0;
  faults.FaultyReplies = static_cast<int>(50 * AttemptsPerRead);
  device.SetFaults(faults);
  device.Start();
  EXPECT_EQ(LoaderApi::Configure(6), 1);
  EXPECT_TRUE(Connected);
  EXPECT_EQ(MessagePasses(), 50);
  EXPECT_EQ(Reads(device), 50 * AttemptsPerRead + 1);
}

TEST_F(SimConnectTest, ConfigureAddrPollsTheGivenAddress) {
  wuxsim::Device device;
  device.AddPty(dir / "COM6");
  device.SetAddress(7);
  device.Start();
  EXPECT_EQ(LoaderApi::ConfigureAddr(6, 7), 1);
  EXPECT_EQ(MotorAddress, 7);
  ASSERT_FALSE(device.Requests().empty());
  EXPECT_EQ(device.Requests().front().Address, 7);
}

TEST_F(SimConnectTest, EthernetConnectPollsAddress255) {
  wuxsim::Device device;
  const std::string address = wuxtest::OwnAddress("0.10");
  device.AddUdp(address);
  device.SetAddress(4);
  device.Start();
  MotorAddress = 4;
  EXPECT_EQ(LoaderApi::ConfigureEthernet(platform::FileNameToWide(address), L""), 1);
  EXPECT_TRUE(Connected);
  EXPECT_TRUE(EthernetMode);
  EXPECT_EQ(MotorAddress, 4);
  ASSERT_EQ(Reads(device), 1u);
  EXPECT_EQ(device.Requests().front().Address, 255);
}

}  // namespace
#endif
