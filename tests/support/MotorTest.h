#pragma once
// A test with a simulated motor and the communication library, loaded as a
// caller loads it. The serial end of the motor is a pseudo-terminal reached
// as COM<n> in the test's own folder (WUX_COM_DIR); its handlers are added by
// the test, so that it can reach their knobs (under the device's lock, with
// With).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/sim/Device.h"
#include "tests/support/ComLibrary.h"
#include "tests/support/DeviceLog.h"
#include "tests/support/LineLock.h"
#include "tests/support/TempDir.h"

namespace wuxtest {

enum class Link { Serial, Udp };
inline const char* LinkName(Link link) { return link == Link::Serial ? "serial" : "udp"; }
inline void PrintTo(Link link, std::ostream* os) { *os << LinkName(link); }

class MotorTest : public ::testing::Test {
 protected:
  explicit MotorTest(const std::string& dirPrefix,
                     ComLibrary::Lifetime lifetime = ComLibrary::Lifetime::Process)
      : com_(dirPrefix), lib(lifetime) {}
  ~MotorTest() override { dev.Stop(); }

  // Gives the motor its serial end as COM<port>.
  void AddSerial(int port) { slave_ = dev.AddPty(com_.Com(port)); }

  // Starts the motor with address `address` on the link and configures the
  // library for it. Serial: COM<port>, and Configure selects the address;
  // UDP: udpAddress:47100, and the Ethernet set-up selects 255, which the
  // motor always answers.
  void LinkMotor(Link link, int address, int port, const std::string& udpAddress);

  // True when nobody holds the serial line: the library locks it while open.
  bool PortFree() const { return wuxtest::PortFree(slave_); }
  bool PortHeld() const { return wuxtest::PortHeld(slave_); }

  template <class F>
  auto With(F&& f) {
    return dev.With(std::forward<F>(f));
  }
  std::vector<wuxsim::RequestRecord> Requests(const std::string& protocol = "") {
    return wuxtest::Requests(dev, protocol);
  }
  std::string Traffic(size_t maxFrameBytes = 0) { return wuxtest::Traffic(dev, maxFrameBytes); }
  std::vector<uint8_t> Blob(const std::string& key);
  void SetBlob(const std::string& key, std::vector<uint8_t> bytes);
  void SetFaults(const wuxsim::FaultKnobs& f) { dev.SetFaults(f); }

  ComDir com_;
  wuxsim::Device dev{false};
  ComLib lib;
  std::string slave_;
};

}  // namespace wuxtest
