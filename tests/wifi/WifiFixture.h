#pragma once
// The communication library loaded with dlopen and a simulated Wi-Fi module on
// a pseudo-terminal (COM5 through WUX_COM_DIR), for the AT command exports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/sim/AtModuleHandler.h"
#include "tests/support/MotorTest.h"

namespace wifitest {

using Strings = std::vector<std::string>;

// A COM port number with no line behind it.
constexpr int MissingComPort = 9;

// One library and one simulated Wi-Fi module on COM5; the library is
// unloaded at the end of each test.
class WifiTest : public wuxtest::MotorTest {
 protected:
  static constexpr int ComPort = 5;

  WifiTest() : MotorTest("wux_wifi_", wuxtest::ComLibrary::Lifetime::Object) {
    dev.AddHandler(std::make_unique<wuxsim::AtModuleHandler>(module));
    AddSerial(ComPort);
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

  std::shared_ptr<wuxsim::AtModule> module = std::make_shared<wuxsim::AtModule>();
};

}  // namespace wifitest
