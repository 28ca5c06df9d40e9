#pragma once
// A simulated motor for the transfer tests: the standard handlers behind a
// line-speed probe (serial) and a command-fault handler, on one endpoint.
#include <termios.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/sim/Device.h"
#include "tests/transfer/TestHandlers.h"

namespace transfer_test {

class TestMotor {
 public:
  enum class Link { Pty, Udp };
  // Pty: endpoint is the COM<n> link to make; Udp: the address to listen on.
  TestMotor(Link link, const std::string& endpoint);

  void Start() { Device.Start(); }

  // The decoded requests of one protocol ("native", "command", "module",
  // "eplc") and kind ("read", "write", ... or "" for every kind).
  std::vector<wuxsim::RequestRecord> Requests(const std::string& protocol, const std::string& kind = "");
  // The native register writes in order, with the line speed each arrived at
  // (0 over UDP).
  struct Write {
    int Address;
    int Register;
    int32_t Value;
    int Width;
    speed_t Speed;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> NativeWrites();
  int32_t Module(uint32_t reg);
  void SetModule(uint32_t reg, int32_t value);

  wuxsim::Device Device{false};
  CommandFault* Faults = nullptr;

 private:
  BaudProbe* baud_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const TestMotor::Write& w);

}  // namespace transfer_test
