#pragma once
// The communication library loaded with dlopen, as a caller loads it, linked
// to a simulated motor on a pseudo-terminal (COM7 through WUX_COM_DIR) or on
// UDP at the test's own 127.4.x.y. The motor's handlers are added here, so
// that a test can reach their knobs (under the device's lock, with With).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comlib/Wux_Com_control.h"
#include "tests/sim/CommandHandler.h"
#include "tests/sim/Device.h"
#include "tests/sim/EplcHandler.h"
#include "tests/sim/FrameCursor.h"
#include "tests/sim/ModuleHandler.h"
#include "tests/sim/NativeHandler.h"

namespace cmdtest {

enum class Link { Serial, Udp };

inline const char* LinkName(Link link) { return link == Link::Serial ? "serial" : "udp"; }
inline void PrintTo(Link link, std::ostream* os) { *os << LinkName(link); }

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
    WUX_BIND(SetMotorTypeSelection);
    WUX_BIND(SetModuleTypeSelection);
    WUX_BIND(setCacheStatus);
    WUX_BIND(WriteRegister);
    WUX_BIND(cmd_entersafemode);
    WUX_BIND(cmd_exitsafemode);
    WUX_BIND(cmd_write_flash);
    WUX_BIND(cmd_set_defaults);
    WUX_BIND(cmd_reset);
    WUX_BIND(Put_ePLC);
    WUX_BIND(Put_ePLC_cmd);
    WUX_BIND(WriteNetXRegister);
    WUX_BIND(ReadNetXRegister);
    WUX_BIND(PutNetXRegister);
    WUX_BIND(GetNetXRegister);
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
  decltype(&::SetMotorTypeSelection) SetMotorTypeSelection = nullptr;
  decltype(&::SetModuleTypeSelection) SetModuleTypeSelection = nullptr;
  decltype(&::setCacheStatus) setCacheStatus = nullptr;
  decltype(&::WriteRegister) WriteRegister = nullptr;
  decltype(&::cmd_entersafemode) cmd_entersafemode = nullptr;
  decltype(&::cmd_exitsafemode) cmd_exitsafemode = nullptr;
  decltype(&::cmd_write_flash) cmd_write_flash = nullptr;
  decltype(&::cmd_set_defaults) cmd_set_defaults = nullptr;
  decltype(&::cmd_reset) cmd_reset = nullptr;
  decltype(&::Put_ePLC) Put_ePLC = nullptr;
  decltype(&::Put_ePLC_cmd) Put_ePLC_cmd = nullptr;
  decltype(&::WriteNetXRegister) WriteNetXRegister = nullptr;
  decltype(&::ReadNetXRegister) ReadNetXRegister = nullptr;
  decltype(&::PutNetXRegister) PutNetXRegister = nullptr;
  decltype(&::GetNetXRegister) GetNetXRegister = nullptr;

  // The library stays loaded until the process ends: each test runs in a
  // process of its own.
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

using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

constexpr int ComPort = 7;

// A motor with the standard handlers in their usual order, each reachable.
class Motor : public ::testing::Test {
 protected:
  Motor() : dev(false) {
    char tmpl[] = "/tmp/wux_commands_XXXXXX";
    comDir_ = mkdtemp(tmpl);
    setenv("WUX_COM_DIR", comDir_.c_str(), 1);
    setenv("WUX_BROADCAST_ADDR", "127.255.255.255", 1);
  }
  ~Motor() override {
    dev.Stop();
    std::error_code ec;
    std::filesystem::remove_all(comDir_, ec);
  }

  // This test's own UDP address in 127.4.0.0/16: tests run in parallel, each
  // in a process of its own, and the order of registration numbers them.
  static std::string OwnUdpAddress() {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const ::testing::TestInfo* current = unit.current_test_info();
    int index = 0;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
      const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count(); ++j, ++index) {
        if (suite.GetTestInfo(j) == current) {
          return "127.4." + std::to_string(10 + index / 250) + "." + std::to_string(1 + index % 250);
        }
      }
    }
    ADD_FAILURE() << "test not found in its own program";
    return "127.4.9.1";
  }

  // Adds the handlers (a test may put its own in front first), the endpoint,
  // starts the motor and configures the library for it. Serial: the motor
  // has address `address` and Configure selects it; UDP: the Ethernet set-up
  // selects address 255.
  void Connect(Link link, int address = 1) {
    const std::string udpAddress = OwnUdpAddress();
    link_ = link;
    auto native = std::make_unique<wuxsim::NativeHandler>();
    auto command = std::make_unique<wuxsim::CommandHandler>();
    auto module = std::make_unique<wuxsim::ModuleHandler>();
    auto eplc = std::make_unique<wuxsim::EplcHandler>();
    commands = command.get();
    module_ = module.get();
    eplc_ = eplc.get();
    dev.AddHandler(std::move(native));
    dev.AddHandler(std::move(command));
    dev.AddHandler(std::move(module));
    dev.AddHandler(std::move(eplc));
    dev.SetAddress(address);
    if (link == Link::Serial) {
      linkPath_ = comDir_ + "/COM" + std::to_string(ComPort);
      slave_ = dev.AddPty(linkPath_);
    } else {
      dev.AddUdp(udpAddress);
    }
    dev.Start();
    if (link == Link::Serial) {
      ASSERT_EQ(lib.Configure(ComPort, address, 1, 5), 1);
    } else {
      ASSERT_EQ(lib.ConfigureEthernet(std::wstring(udpAddress.begin(), udpAddress.end()), L""), 1);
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

  // Discards what a failed exchange left unread on the serial line, once the
  // library has closed the port. Cases here check what the library itself
  // receives; leftovers between two cases would mix them up.
  void DiscardLineInput() {
    if (link_ != Link::Serial) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    tcflush(fd, TCIFLUSH);
    close(fd);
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
      out << "  -> " << Hex(r.Frame) << "   (" << r.Protocol << " " << r.Kind << " reg " << r.Register
          << " value " << r.Value << (r.Answered ? "" : ", unanswered") << ")\n";
    }
    return out.str();
  }

  std::vector<uint8_t> Blob(const char* key) {
    return With([&](wuxsim::DeviceState& s) {
      auto it = s.Blobs.find(key);
      return it == s.Blobs.end() ? std::vector<uint8_t>{} : it->second;
    });
  }

  void SetFaults(const wuxsim::FaultKnobs& f) { dev.SetFaults(f); }

  Library lib;
  wuxsim::Device dev;
  wuxsim::CommandHandler* commands = nullptr;
  wuxsim::ModuleHandler* module_ = nullptr;
  wuxsim::EplcHandler* eplc_ = nullptr;
  Link link_ = Link::Serial;
  std::string comDir_;
  std::string linkPath_;
  std::string slave_;
};

// Notes when each request reached the motor, to check pauses between them.
class ArrivalClock {
 public:
  explicit ArrivalClock(wuxsim::Device& dev) : dev_(dev), thread_([this] { Run(); }) {}
  ~ArrivalClock() {
    stop_ = true;
    thread_.join();
  }
  // The arrival times once at least n requests have been seen (or after a
  // second without them).
  std::vector<Clock::time_point> Times(size_t n) {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (times_.size() >= n || Clock::now() > deadline) return times_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  void Run() {
    while (!stop_) {
      size_t seen = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen = times_.size();
      }
      if (dev_.WaitForRequests(seen + 1, 20)) {
        const auto now = Clock::now();
        const size_t n = dev_.Requests().size();
        std::lock_guard<std::mutex> lock(mutex_);
        while (times_.size() < n) times_.push_back(now);
      }
    }
  }
  wuxsim::Device& dev_;
  std::mutex mutex_;
  std::vector<Clock::time_point> times_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace cmdtest
