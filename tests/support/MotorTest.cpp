/*
 * Fixture helpers: LinkMotor links the simulated motor over serial or UDP and configures the
 * library for it, and the blob accessors read or write named byte blobs under the device's lock.
 */
#include "tests/support/MotorTest.h"

#include "tests/support/Bytes.h"

namespace wuxtest {

void MotorTest::LinkMotor(Link link, int address, int port, const std::string& udpAddress) {
  dev.SetAddress(address);
  if (link == Link::Serial) {
    AddSerial(port);
  } else {
    dev.AddUdp(udpAddress);
  }
  // The link is added before Start, and the library is configured only once the device runs.
  dev.Start();
  if (link == Link::Serial) {
    ASSERT_EQ(lib.Configure(port, address, 1, 5), 1);
  } else {
    ASSERT_EQ(lib.ConfigureEthernet(Wide(udpAddress), L""), 1);
  }
}

std::vector<uint8_t> MotorTest::Blob(const std::string& key) {
  return With([&](wuxsim::DeviceState& s) {
    auto it = s.Blobs.find(key);
    // An unknown key gives an empty vector.
    return it == s.Blobs.end() ? std::vector<uint8_t>{} : it->second;
  });
}

void MotorTest::SetBlob(const std::string& key, std::vector<uint8_t> bytes) {
  // The comma expression yields 0, so the callable still returns a value for With to pass back.
  With([&](wuxsim::DeviceState& s) { return s.Blobs[key] = std::move(bytes), 0; });
}

}  // namespace wuxtest
