#pragma once
// One control connection of wux_simserver: its simulated motors and the
// requests of ControlProtocol.h that act on them. Gone with its motors, their
// endpoints and their COM links.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/sim/AtModuleHandler.h"
#include "tests/sim/Device.h"
#include "tests/simserver/ComLink.h"

namespace wuxsim {

class Session {
 public:
  // comDir: where "pty" makes its com<N> links; "" refuses "pty".
  explicit Session(std::string comDir);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The reply to one request line, its line ends included.
  std::string Handle(const std::string& line);

 private:
  struct Motor {
    // The locks outlive the device, whose endpoints remove the links.
    std::vector<std::unique_ptr<ComLink>> links;
    std::unique_ptr<Device> device;
    // A Wi-Fi module's settings and what reached it; null for other kinds.
    std::shared_ptr<AtModule> at;
  };
  using Words = std::vector<std::string>;

  // The motor that words[1] names, and its entry in motors_; refused when
  // there is none.
  Motor& Find(const Words& words);
  std::map<int, Motor>::iterator Entry(const Words& words);
  // One member a request, as ControlProtocol.h lists them.
  std::string Hello(const Words& words);
  std::string New(const Words& words);
  std::string Pty(const Words& words);
  std::string Udp(const Words& words);
  std::string StartStop(const Words& words);
  std::string Remove(const Words& words);
  std::string Address(const Words& words);
  std::string Reg(const Words& words);
  std::string Module(const Words& words);
  std::string SafeMode(const Words& words);
  std::string Blob(const Words& words);
  std::string ReadBytes(const Words& words);
  std::string Faults(const Words& words);
  std::string Requests(const Words& words);
  std::string ClearRequests(const Words& words);
  std::string WaitRequests(const Words& words);
  std::string Noise(const Words& words);
  std::string Dump(const Words& words);
  std::string At(const Words& words);

  std::string comDir_;
  std::map<int, Motor> motors_;
  int next_ = 1;
};

}  // namespace wuxsim
