#pragma once
// Device-side helpers of the transfer tests, asked before the standard
// handlers of the simulated motor.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "tests/sim/ProtocolHandler.h"

namespace transfer_test {

// Notes the line speed the library has set on the serial line when each
// request arrives, by the index the request will take in the device's log.
// Takes nothing off the line.
class BaudProbe : public wuxsim::ProtocolHandler {
 public:
  explicit BaudProbe(const std::string& slavePath) : fd_(open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  ~BaudProbe() override {
    if (fd_ >= 0) close(fd_);
  }
  std::string Name() const override { return "baudprobe"; }
  wuxsim::HandleResult Handle(const uint8_t*, size_t, const wuxsim::RequestContext&,
                              wuxsim::DeviceState& state) override {
    termios t{};
    if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) SpeedAt[state.Log.size()] = cfgetospeed(&t);
    return wuxsim::HandleResult::NotMine();
  }
  // Read under the device's lock (Device::With) or after Stop.
  std::map<size_t, speed_t> SpeedAt;

 private:
  int fd_;
};

// The motor's command frames (safe mode 0x54, leaving it 0x55, flash save
// 0x56) as a test wants them to misbehave: the check register moves with
// every flash save, or some commands are never acknowledged. A refused frame
// is logged as the command handler logs it.
class CommandFault : public wuxsim::ProtocolHandler {
 public:
  std::string Name() const override { return "commandfault"; }
  wuxsim::HandleResult Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                              wuxsim::DeviceState& state) override;
  int CheckRegister = 0;  // moves by CheckStep with every flash save; 0: none
  int CheckStep = 1;
  // Command bytes whose frames are taken off the line and not answered.
  std::set<uint8_t> Refused;
};

// The motor's register requests failing on purpose. A read it breaks is
// answered at once with a reply of the right length whose first byte is
// wrong, so that the library's attempts fail quickly; a module register
// write it refuses is answered 11 11 12 and changes nothing.
class RegisterFaults : public wuxsim::ProtocolHandler {
 public:
  std::string Name() const override { return "registerfault"; }
  wuxsim::HandleResult Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                              wuxsim::DeviceState& state) override;
  std::set<int64_t> BrokenReads;           // native registers
  std::set<int64_t> BrokenModuleReads;     // module registers
  std::set<int64_t> RefusedModuleWrites;   // module registers
};

}  // namespace transfer_test
