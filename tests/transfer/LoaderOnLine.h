#pragma once
// Transfers through the loader library, loaded as the console program loads
// it, to a simulated motor on a serial line (COM4 of the test's folder) or on
// UDP. The motor can fail on purpose, notes when each request reached it and
// at which line speed, so that a test can read a transfer as a trace.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/sim/Device.h"
#include "tests/sim/EplcHandler.h"
#include "tests/support/TempDir.h"
#include "tests/support/Timing.h"
#include "tests/transfer/TestHandlers.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {

using wuxtest::Clock;

// Notes when each request reaches the motor, by the index the request will
// take in the device's log. Takes nothing off the line.
class Timeline : public wuxsim::ProtocolHandler {
 public:
  std::string Name() const override { return "timeline"; }
  wuxsim::HandleResult Handle(const uint8_t*, size_t, const wuxsim::RequestContext&,
                              wuxsim::DeviceState& state) override {
    At[state.Log.size()] = Clock::now();
    return wuxsim::HandleResult::NotMine();
  }
  // Read under the device's lock (Device::With) or after Stop.
  std::map<size_t, Clock::time_point> At;
};

enum class Line { Serial, Udp };

// One request of a transfer, with the time it reached the motor and the line
// speed it arrived at (0 over UDP).
struct Arrival {
  wuxsim::RequestRecord Request;
  Clock::time_point At;
  speed_t Speed = 0;
};

class LoaderOnLine : public ::testing::Test {
 protected:
  explicit LoaderOnLine(Line line = Line::Serial);
  ~LoaderOnLine() override;

  // Starts the motor and connects the loader to it; the link poll is not
  // part of what a test reads afterwards.
  void Connect();
  // Transfers the setup file; Ended is the time the call returned.
  int Transfer(const SetupFile& file, bool flash = false);
  // What reached the motor since Connect, in order.
  std::vector<Arrival> Arrivals();
  // The requests as "native read 20", "module write 393216", "command
  // entersafemode", "eplc command 7", "eplc block 0", a run of equal lines
  // written once with " x<count>".
  std::vector<std::string> Trace();
  int64_t MsBetween(Clock::time_point from, Clock::time_point to) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  }
  // Whether the library holds the serial line.
  bool PortHeld() const;
  bool PortFree() const;

  Line line;
  wuxtest::ComDir dir{"wux-transfer-"};
  Libraries libs = LoadLibraries();
  wuxsim::Device motor{false};
  Timeline* timeline = nullptr;
  BaudProbe* baud = nullptr;
  RegisterFaults* registerFaults = nullptr;
  CommandFault* commandFaults = nullptr;
  wuxsim::EplcHandler* eplc = nullptr;
  Clock::time_point Ended;

 private:
  std::string slave_;
  std::string udpAddress_;
  size_t connectLog_ = 0;
};

}  // namespace transfer_test
