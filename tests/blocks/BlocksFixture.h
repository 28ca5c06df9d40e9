#pragma once
// The communication library loaded with dlopen, as a caller loads it, linked
// to a simulated motor that answers the native register protocol and the
// flash-block, module-information and PROFIBUS-data commands: on a
// pseudo-terminal (COM7 through WUX_COM_DIR) or on UDP at the test's own
// 127.5.x.y:47100.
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
#include "tests/sim/FlashBlockHandler.h"
#include "tests/sim/NativeHandler.h"

namespace blockstest {

enum class Link { Serial, Udp };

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
    WUX_BIND(SetAddress);
    WUX_BIND(setCacheStatus);
    WUX_BIND(Get_FlashDataBlocks);
    WUX_BIND(GetModuleInfo);
    WUX_BIND(GetProfiData);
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
  decltype(&::SetAddress) SetAddress = nullptr;
  decltype(&::setCacheStatus) setCacheStatus = nullptr;
  decltype(&::Get_FlashDataBlocks) Get_FlashDataBlocks = nullptr;
  decltype(&::GetModuleInfo) GetModuleInfo = nullptr;
  decltype(&::GetProfiData) GetProfiData = nullptr;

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

inline std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int v : list) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// n bytes 0, 1, 2, ... (mod 251, so that no block repeats another).
inline std::vector<uint8_t> Pattern(size_t n, int seed = 0) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i + static_cast<size_t>(seed)) % 251);
  return out;
}

constexpr int ComPort = 7;

class Motor : public ::testing::Test {
 protected:
  Motor() : dev(false) {
    char tmpl[] = "/tmp/wux_blocks_XXXXXX";
    comDir_ = mkdtemp(tmpl);
    setenv("WUX_COM_DIR", comDir_.c_str(), 1);
    setenv("WUX_BROADCAST_ADDR", "127.255.255.255", 1);
  }
  ~Motor() override {
    dev.Stop();
    std::error_code ec;
    std::filesystem::remove_all(comDir_, ec);
  }

  // This test's own UDP address in 127.5.10.0 - 127.5.49.255: tests run in
  // parallel, each in a process of its own, numbered by registration order.
  static std::string OwnUdpAddress() {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const ::testing::TestInfo* current = unit.current_test_info();
    int index = 0;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
      const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count(); ++j, ++index) {
        if (suite.GetTestInfo(j) == current) {
          return "127.5." + std::to_string(10 + index / 250) + "." + std::to_string(1 + index % 250);
        }
      }
    }
    ADD_FAILURE() << "test not found in its own program";
    return "127.5.9.1";
  }

  // Starts the motor with address `address` and configures the library for
  // it. Serial: Configure selects the address; UDP: the Ethernet set-up
  // selects 255, which the motor always answers.
  void Connect(Link link, int address = 1) {
    auto blocks = std::make_unique<wuxsim::FlashBlockHandler>();
    blocks_ = blocks.get();
    dev.AddHandler(std::make_unique<wuxsim::NativeHandler>());
    dev.AddHandler(std::move(blocks));
    dev.SetAddress(address);
    if (link == Link::Serial) {
      slave_ = dev.AddPty(comDir_ + "/COM" + std::to_string(ComPort));
    } else {
      const std::string udp = OwnUdpAddress();
      dev.AddUdp(udp);
    }
    dev.Start();
    if (link == Link::Serial) {
      ASSERT_EQ(lib.Configure(ComPort, address, 1, 5), 1);
    } else {
      const std::string udp = OwnUdpAddress();
      ASSERT_EQ(lib.ConfigureEthernet(std::wstring(udp.begin(), udp.end()), L""), 1);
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

  void SetBlob(const char* key, std::vector<uint8_t> bytes) {
    With([&](wuxsim::DeviceState& s) { return s.Blobs[key] = std::move(bytes), 0; });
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
      out << "  -> " << Hex(r.Frame) << "   (" << r.Protocol << " " << r.Kind << " reg " << r.Register
          << " value " << r.Value << (r.Answered ? "" : ", unanswered") << ")\n";
    }
    return out.str();
  }

  Library lib;
  wuxsim::Device dev;
  wuxsim::FlashBlockHandler* blocks_ = nullptr;
  std::string comDir_;
  std::string slave_;
};

}  // namespace blockstest
