#pragma once
// The communication library loaded with dlopen and a simulated Wi-Fi module on
// a pseudo-terminal (COM5 through WUX_COM_DIR), for the AT command exports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "comlib/Wux_Com_control.h"
#include "tests/comlib/ComLib.h"
#include "tests/sim/AtModuleHandler.h"
#include "tests/sim/Device.h"
#include "transport/TSerErr.h"

namespace wifitest {

// The exports of the Wi-Fi module, the IO-Link wake-up and the network scan.
struct WifiExports {
  explicit WifiExports(comlibtest::ComLib& lib) {
#define WUX_BIND(name) name = reinterpret_cast<decltype(&::name)>(lib.Symbol(#name))
    WUX_BIND(EnterATMode);
    WUX_BIND(SendAT);
    WUX_BIND(GetAT);
    WUX_BIND(GetATStatus);
    WUX_BIND(GetAPStatus);
    WUX_BIND(GetWifiScan);
    WUX_BIND(SaveATReset);
    WUX_BIND(ExitPassThrough);
    WUX_BIND(scan_network);
    WUX_BIND(IolinkMasterWakeUp);
#undef WUX_BIND
  }
  decltype(&::EnterATMode) EnterATMode = nullptr;
  decltype(&::SendAT) SendAT = nullptr;
  decltype(&::GetAT) GetAT = nullptr;
  decltype(&::GetATStatus) GetATStatus = nullptr;
  decltype(&::GetAPStatus) GetAPStatus = nullptr;
  decltype(&::GetWifiScan) GetWifiScan = nullptr;
  decltype(&::SaveATReset) SaveATReset = nullptr;
  decltype(&::ExitPassThrough) ExitPassThrough = nullptr;
  decltype(&::scan_network) scan_network = nullptr;
  decltype(&::IolinkMasterWakeUp) IolinkMasterWakeUp = nullptr;
};

// True while another opener holds the serial line exclusively (the library
// keeps its port open).
inline bool PortHeld(const std::string& slavePath) {
  const int fd = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

// A COM port number with no line behind it.
constexpr int MissingComPort = 9;

// One library and one simulated Wi-Fi module on COM5.
class WifiTest : public ::testing::Test {
 protected:
  static constexpr int ComPort = 5;

  WifiTest() {
    setenv("WUX_COM_DIR", dir.Path().c_str(), 1);
    dev.AddHandler(std::make_unique<wuxsim::AtModuleHandler>(module));
    slave = dev.AddPty(dir.Path() + "/COM" + std::to_string(ComPort));
  }

  // Starts the module and configures the library's serial link to it.
  void Link(bool keepPortOpen = false) {
    dev.Start();
    ASSERT_EQ(lib.ConfigureSerial(ComPort, 115200), 1);
    lib.setCacheStatus(keepPortOpen);
  }

  // Runs f on the module's state while the device holds its lock.
  template <class F>
  auto Module(F&& f) {
    return dev.With([&](wuxsim::DeviceState&) { return f(*module); });
  }
  std::vector<std::string> Lines() {
    return Module([](wuxsim::AtModule& m) { return m.Lines; });
  }
  // The frames of one kind of request the module logged.
  std::vector<std::string> Frames(const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& r : dev.Requests()) {
      if (r.Kind == kind) out.emplace_back(r.Frame.begin(), r.Frame.end());
    }
    return out;
  }

  comlibtest::TempDir dir;
  std::shared_ptr<wuxsim::AtModule> module = std::make_shared<wuxsim::AtModule>();
  wuxsim::Device dev{false};
  std::string slave;
  comlibtest::ComLib lib;
  WifiExports at{lib};
};

}  // namespace wifitest
