#pragma once
// The communication library loaded with dlopen, as a caller loads it, linked
// to a simulated motor that speaks Modbus RTU and the data-block upload on a
// pseudo-terminal (COM7 through WUX_COM_DIR), or Modbus frames on UDP at the
// test's own 127.5.x.y:502.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comlib/Wux_Com_control.h"
#include "tests/sim/Device.h"
#include "tests/sim/ModbusHandler.h"
#include "tests/sim/NativeHandler.h"
#include "tests/sim/UploadHandler.h"

namespace modbustest {

class Library {
 public:
  Library() {
    handle_ = dlopen(WUX_BIN_DIR "/Wux_Com_control.so", RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      ADD_FAILURE() << "dlopen: " << dlerror();
      return;
    }
#define WUX_BIND(name) name = reinterpret_cast<decltype(&::name)>(Symbol(#name))
    WUX_BIND(Configure);
    WUX_BIND(ConfigureEthernet);
    WUX_BIND(ConfigureModbusTCP);
    WUX_BIND(SetAddress);
    WUX_BIND(setCacheStatus);
    WUX_BIND(ReadRegister);
    WUX_BIND(ReadRegisterModBus);
    WUX_BIND(WriteRegisterModBus);
    WUX_BIND(ReadRegisterModBusSiemens);
    WUX_BIND(WriteRegisterModBusSiemens);
    WUX_BIND(ReadRegisterModBusTCP);
    WUX_BIND(WriteRegisterModBusTCP);
    WUX_BIND(ReadRegisterAdrModBusTCP);
    WUX_BIND(WriteRegisterAdrModBusTCP);
    WUX_BIND(GetDataBlocks);
#undef WUX_BIND
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void* Symbol(const char* name) {
    void* p = dlsym(handle_, name);
    if (p == nullptr) ADD_FAILURE() << "missing export " << name;
    return p;
  }

  decltype(&::Configure) Configure = nullptr;
  decltype(&::ConfigureEthernet) ConfigureEthernet = nullptr;
  decltype(&::ConfigureModbusTCP) ConfigureModbusTCP = nullptr;
  decltype(&::SetAddress) SetAddress = nullptr;
  decltype(&::setCacheStatus) setCacheStatus = nullptr;
  decltype(&::ReadRegister) ReadRegister = nullptr;
  decltype(&::ReadRegisterModBus) ReadRegisterModBus = nullptr;
  decltype(&::WriteRegisterModBus) WriteRegisterModBus = nullptr;
  decltype(&::ReadRegisterModBusSiemens) ReadRegisterModBusSiemens = nullptr;
  decltype(&::WriteRegisterModBusSiemens) WriteRegisterModBusSiemens = nullptr;
  decltype(&::ReadRegisterModBusTCP) ReadRegisterModBusTCP = nullptr;
  decltype(&::WriteRegisterModBusTCP) WriteRegisterModBusTCP = nullptr;
  decltype(&::ReadRegisterAdrModBusTCP) ReadRegisterAdrModBusTCP = nullptr;
  decltype(&::WriteRegisterAdrModBusTCP) WriteRegisterAdrModBusTCP = nullptr;
  decltype(&::GetDataBlocks) GetDataBlocks = nullptr;

  // Stays loaded until the process ends: each test runs in a process of its own.
 private:
  void* handle_ = nullptr;
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    if (i) out += ' ';
    out += b;
  }
  return out;
}

inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// n bytes of a pattern that differs from block to block.
inline std::vector<uint8_t> Pattern(size_t n, int seed = 0) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed)) % 253);
  return out;
}

constexpr int ComPort = 7;

// This test's own addresses in 127.5.100.0 - 127.5.199.255 (the first) and
// 127.5.200.0 - 127.5.255.255 (a second device): tests run in parallel, each
// in a process of its own, numbered by registration order.
inline std::string OwnUdpAddress(int which = 0) {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  const ::testing::TestInfo* current = unit.current_test_info();
  int index = 0;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j, ++index) {
      if (suite.GetTestInfo(j) == current) {
        return "127.5." + std::to_string((which == 0 ? 100 : 200) + index / 250) + "." +
               std::to_string(1 + index % 250);
      }
    }
  }
  ADD_FAILURE() << "test not found in its own program";
  return "127.5.99.1";
}

// A fresh folder for the COM links, named in WUX_COM_DIR.
class ComDir {
 public:
  ComDir() {
    char tmpl[] = "/tmp/wux_modbus_XXXXXX";
    path_ = mkdtemp(tmpl);
    setenv("WUX_COM_DIR", path_.c_str(), 1);
    setenv("WUX_BROADCAST_ADDR", "127.255.255.255", 1);
  }
  ~ComDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ComDir(const ComDir&) = delete;
  ComDir& operator=(const ComDir&) = delete;
  std::string Com(int n) const { return path_ + "/COM" + std::to_string(n); }

 private:
  std::string path_;
};

enum class Link { Serial, Udp502, Udp47100 };

class Motor : public ::testing::Test {
 protected:
  Motor() : dev(false) {}
  ~Motor() override { dev.Stop(); }

  // Starts the motor (Modbus slave `address`) and configures the library:
  // serial with Configure, which selects `target` (default: `address`) as
  // the upload's address, or UDP with ConfigureModbusTCP (port 502) or
  // ConfigureEthernet (47100), which select 255.
  void Connect(Link link, int address = 1, int target = -1) {
    auto modbus = std::make_unique<wuxsim::ModbusHandler>();
    auto upload = std::make_unique<wuxsim::UploadHandler>();
    modbus_ = modbus.get();
    upload_ = upload.get();
    dev.AddHandler(std::make_unique<wuxsim::NativeHandler>());
    dev.AddHandler(std::move(modbus));
    dev.AddHandler(std::move(upload));
    dev.SetAddress(address);
    const std::string udp = OwnUdpAddress();
    if (link == Link::Serial) {
      slave_ = dev.AddPty(com_.Com(ComPort));
    } else {
      dev.AddUdp(udp, link == Link::Udp502 ? 502 : 47100);
    }
    dev.Start();
    if (link == Link::Serial) {
      ASSERT_EQ(lib.Configure(ComPort, target < 0 ? address : target, 1, 5), 1);
    } else if (link == Link::Udp502) {
      ASSERT_EQ(lib.ConfigureModbusTCP(Wide(udp), L""), 1);
    } else {
      ASSERT_EQ(lib.ConfigureEthernet(Wide(udp), L""), 1);
    }
  }

  // True when nobody holds the serial line: the library locks it while open.
  bool PortFree() const {
    const int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  }

  template <class F>
  auto With(F&& f) {
    return dev.With(std::forward<F>(f));
  }

  std::vector<wuxsim::RequestRecord> Requests(const std::string& protocol = "") {
    std::vector<wuxsim::RequestRecord> out;
    for (auto& r : dev.Requests()) {
      if (protocol.empty() || r.Protocol == protocol) out.push_back(r);
    }
    return out;
  }

  std::string Traffic() {
    std::ostringstream out;
    out << "device traffic:\n";
    for (const auto& r : dev.Requests()) {
      std::vector<uint8_t> head(r.Frame.begin(), r.Frame.begin() + std::min<size_t>(r.Frame.size(), 20));
      out << "  -> " << Hex(head) << (r.Frame.size() > 20 ? " ..." : "") << "   (" << r.Protocol << " "
          << r.Kind << " " << r.Address << " reg " << r.Register << " value " << r.Value
          << (r.Answered ? "" : ", unanswered") << ")\n";
    }
    return out.str();
  }

  ComDir com_;
  Library lib;
  wuxsim::Device dev;
  wuxsim::ModbusHandler* modbus_ = nullptr;
  wuxsim::UploadHandler* upload_ = nullptr;
  std::string slave_;
};

}  // namespace modbustest
