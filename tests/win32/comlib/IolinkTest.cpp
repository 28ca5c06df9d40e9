// The IO-Link master wake-up over a COM port, and the network scan: a
// broadcast answered by simulated motors of the test's own network.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/win32/comlib/ComDll.h"
#include "tests/win32/support/OwnAddress.h"
#include "tests/win32/support/RemoteDevices.h"

namespace comlibwin {
namespace {

struct WakeUpCase {
  const char* name;
  int corruptIndex;  // of the master's two answer bytes
  bool silent;
  int result;
};

void PrintTo(const WakeUpCase& c, std::ostream* os) { *os << c.name; }

class WakeUp : public ::testing::TestWithParam<WakeUpCase> {};

// A2 and its checksum (00); the master answers its status byte and that
// byte's checksum. A wrong checksum is -1, no answer -300; the reply is
// left alone then.
TEST_P(WakeUp, MasterAnswersWithItsStatus) {
  const WakeUpCase& c = GetParam();
  wuxwin::RemoteIolinkMaster master(0x05);
  const int com = master.AddPty();
  wuxsim::FaultKnobs f;
  f.CorruptIndex = c.corruptIndex;
  f.Silent = c.silent;
  master.SetFaults(f);
  master.Start();
  ComDll dll;
  ASSERT_EQ(dll.ConfigureSerial(com, 19200), 1);
  int reply = 1234;
  EXPECT_EQ(dll.IolinkMasterWakeUp(&reply), c.result) << Traffic(master);
  EXPECT_EQ(reply, c.result == 1 ? 0x05 : 1234);
  ASSERT_TRUE(master.WaitForRequests(1, 2000));
  const auto log = master.Requests();
  ASSERT_EQ(log.size(), 1u) << Traffic(master);
  EXPECT_EQ(Hex(log[0].Frame), "A2 00");
}

INSTANTIATE_TEST_SUITE_P(Answers, WakeUp,
                         ::testing::Values(WakeUpCase{"Sound", -1, false, 1},
                                           WakeUpCase{"WrongChecksum", 1, false, -1},
                                           WakeUpCase{"WrongStatus", 0, false, -1},
                                           WakeUpCase{"NoAnswer", -1, true, -300}),
                         [](const ::testing::TestParamInfo<WakeUpCase>& info) { return std::string(info.param.name); });

TEST(WakeUpPort, PortThatDoesNotOpenIsMinus100) {
  ComDll dll;
  // No COM link of the prefix has this number: the server hands them out
  // from 10 up, one a running program.
  ASSERT_EQ(dll.ConfigureSerial(255, 19200), 1);
  int reply = 1234;
  EXPECT_EQ(dll.IolinkMasterWakeUp(&reply), -100);
  EXPECT_EQ(reply, 1234);
}

// The scan broadcasts a read of register 1 at address 255 to UDP port 47100
// and collects for 20 s the senders of proper replies. The broadcast goes to
// WUX_BROADCAST_ADDR, set to 127.255.255.255 where the motors also listen,
// so that nothing leaves the machine. The library reads it with the C
// runtime's getenv when it sends; SetEnvironmentVariableW after the start
// would not reach that copy of the environment, _putenv (of the msvcrt.dll
// that the program and the DLL share) does. Motors of other test runs hear
// the broadcast too and answer: only this test's network is looked at.
//
// Meanwhile GetDLLVersion answers at once from another thread, and a
// register read from a third thread waits for the scan to end: the calls
// take their turns.
TEST(ScanNetwork, FindsTheMotorsThatAnswerProperly) {
  ASSERT_EQ(_putenv("WUX_BROADCAST_ADDR=127.255.255.255"), 0);
  wuxwin::RemoteMotor motors[3];
  std::vector<std::string> addresses;
  for (int i = 0; i < 3; ++i) {
    addresses.push_back(wuxwin::OwnAddress("10." + std::to_string(i + 1)));
    motors[i].AddUdp(addresses.back(), 47100, true);
    motors[i].SetRegister(7, 70 + i);
  }
  wuxsim::FaultKnobs broken;
  broken.CorruptIndex = 0;  // 53 52 52 ...: no reply
  motors[2].SetFaults(broken);
  for (auto& m : motors) m.Start();
  ComDll dll;
  ASSERT_EQ(dll.ConfigureEthernet(Wide(addresses[0]), L""), 1);

  using Clock = std::chrono::steady_clock;
  auto msAfter = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  };
  std::vector<std::wstring> found{L"stale"};
  int count = -1;
  const Clock::time_point scanStart = Clock::now();
  Clock::time_point scanEnd, versionEnd, readEnd;
  std::thread scan([&] {
    count = dll.scan_network(&found);
    scanEnd = Clock::now();
  });
  // The scan runs once the motors got the probe.
  EXPECT_TRUE(motors[0].WaitForRequests(1, 10000));
  std::thread version([&] {
    char text[16] = {};
    int length = 0;
    EXPECT_EQ(dll.GetDLLVersion(text, &length), 1);
    versionEnd = Clock::now();
  });
  int32_t value = 0;
  std::thread read([&] {
    EXPECT_EQ(dll.GetRegister(255, 7, &value), 1);
    readEnd = Clock::now();
  });
  version.join();
  read.join();
  scan.join();

  const long long scanMs = msAfter(scanStart, scanEnd);
  EXPECT_GE(scanMs, 19500);
  EXPECT_LT(scanMs, 60000);
  EXPECT_LT(msAfter(scanStart, versionEnd), 15000) << "GetDLLVersion answered during the scan";
  EXPECT_GE(msAfter(scanStart, readEnd), 19500) << "the read took its turn after the scan";
  EXPECT_EQ(value, 70);

  EXPECT_EQ(count, static_cast<int>(found.size()));
  const std::wstring own = Wide(wuxwin::OwnAddress(""));
  std::vector<std::wstring> ours;
  for (const std::wstring& a : found) {
    if (a.rfind(own, 0) == 0) ours.push_back(a);
  }
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<std::wstring>{Wide(addresses[0]), Wide(addresses[1])}));
  EXPECT_EQ(std::count(found.begin(), found.end(), L"stale"), 0);
  for (auto& m : motors) {
    const auto log = m.Requests();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const wuxsim::RequestRecord& r) { return Hex(r.Frame) == "50 50 50 FF 00 01 FE AA AA"; }))
        << Traffic(m);
  }
}

}  // namespace
}  // namespace comlibwin
