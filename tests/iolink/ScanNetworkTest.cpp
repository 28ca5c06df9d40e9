// The network scan export: a broadcast probe answered by simulated motors in
// this test's own network. Tests of this and other runs scan at the same time
// and their motors answer too, so only answers from the test's own network
// are looked at.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/sim/Device.h"
#include "tests/support/Bytes.h"
#include "tests/support/ComLibrary.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/TempDir.h"

namespace iolinktest {
namespace {

using Found = std::vector<std::wstring>;

const std::vector<uint8_t> Probe = {0x50, 0x50, 0x50, 0xFF, 0x00, 0x01, 0xFE, 0xAA, 0xAA};

// Three motors on prefix.1 .. prefix.3; the third answers with a broken reply.
class ScanNetworkTest : public ::testing::Test {
 protected:
  void StartMotors(const std::string& prefix) {
    prefix_ = prefix;
    for (int i = 0; i < 3; ++i) {
      motors[i].AddUdp(prefix + "." + std::to_string(i + 1), 47100, true);
    }
    wuxsim::FaultKnobs broken;
    broken.CorruptIndex = 0;  // 53 52 52 ...: not a reply
    motors[2].SetFaults(broken);
    for (auto& m : motors) m.Start();
  }

  // The entries of found that belong to this test's motors, sorted.
  Found Own(const Found& found) const {
    const std::wstring prefix(prefix_.begin(), prefix_.end());
    Found own;
    for (const std::wstring& a : found) {
      if (a.rfind(prefix + L".", 0) == 0) own.push_back(a);
    }
    std::sort(own.begin(), own.end());
    return own;
  }

  Found Expected() const {
    const std::wstring prefix(prefix_.begin(), prefix_.end());
    return {prefix + L".1", prefix + L".2"};
  }

  void ExpectProbed() {
    for (auto& m : motors) {
      const auto requests = m.Requests();
      EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                              [](const wuxsim::RequestRecord& r) { return r.Frame == Probe; }));
    }
  }

  wuxtest::ComDir dir{"wux_iolink_"};  // also keeps broadcasts on 127.255.255.255
  wuxsim::Device motors[3];
  wuxtest::ComLib lib{wuxtest::ComLibrary::Lifetime::Object};

 private:
  std::string prefix_;
};

TEST_F(ScanNetworkTest, OnASerialLinkFindsEveryMotorThatAnsweredProperly) {
  StartMotors(wuxtest::OwnAddress("3"));
  ASSERT_EQ(lib.ConfigureSerial(6, 19200), 1);
  Found found{L"stale"};
  const int count = lib.scan_network(&found);
  EXPECT_EQ(count, static_cast<int>(found.size()));
  EXPECT_EQ(Own(found), Expected());
  EXPECT_EQ(std::count(found.begin(), found.end(), L"stale"), 0);
  ExpectProbed();
}

TEST_F(ScanNetworkTest, OnAnEthernetLinkUsesTheSameClient) {
  StartMotors(wuxtest::OwnAddress("4"));
  ASSERT_EQ(lib.ConfigureEthernet(wuxtest::Wide(wuxtest::OwnAddress("4.1")), L""), 1);
  Found found;
  const int count = lib.scan_network(&found);
  EXPECT_EQ(count, static_cast<int>(found.size()));
  EXPECT_EQ(Own(found), Expected());
  ExpectProbed();
}

TEST_F(ScanNetworkTest, WithoutATransportFindsNothingAndClearsTheList) {
  Found found{L"stale"};
  EXPECT_EQ(lib.scan_network(&found), 0);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(lib.scan_network(nullptr), 0);
}

}  // namespace
}  // namespace iolinktest
