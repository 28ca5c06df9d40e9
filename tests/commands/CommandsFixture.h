#pragma once
// The communication library loaded with dlopen, as a caller loads it, linked
// to a simulated motor on a pseudo-terminal (COM7 through WUX_COM_DIR) or on
// UDP in the test's own network (OwnAddress.h). The motor's handlers are added here, so
// that a test can reach their knobs (under the device's lock, with With).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/CommandHandler.h"
#include "tests/sim/EplcHandler.h"
#include "tests/sim/FrameCursor.h"
#include "tests/sim/ModuleHandler.h"
#include "tests/sim/NativeHandler.h"
#include "tests/support/Bytes.h"
#include "tests/support/MotorTest.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/Timing.h"

namespace cmdtest {

using wuxtest::Bytes;
using wuxtest::Clock;
using wuxtest::Hex;
using wuxtest::Link;
using wuxtest::LinkName;
using wuxtest::MsSince;
using Library = wuxtest::ComLib;

constexpr int ComPort = 7;

// A motor with the standard handlers in their usual order, each reachable.
class Motor : public wuxtest::MotorTest {
 protected:
  Motor() : MotorTest("wux_commands_") {}

  // This test's own UDP address.
  static std::string OwnUdpAddress() { return wuxtest::OwnUdpAddress("127.4", 10); }

  // Adds the handlers (a test may put its own in front first), the endpoint,
  // starts the motor and configures the library for it. Serial: the motor
  // has address `address` and Configure selects it; UDP: the Ethernet set-up
  // selects address 255.
  void Connect(Link link, int address = 1) {
    const std::string udpAddress = OwnUdpAddress();
    link_ = link;
    dev.AddHandler<wuxsim::NativeHandler>();
    commands = dev.AddHandler<wuxsim::CommandHandler>();
    module_ = dev.AddHandler<wuxsim::ModuleHandler>();
    eplc_ = dev.AddHandler<wuxsim::EplcHandler>();
    LinkMotor(link, address, ComPort, udpAddress);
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

  wuxsim::CommandHandler* commands = nullptr;
  wuxsim::ModuleHandler* module_ = nullptr;
  wuxsim::EplcHandler* eplc_ = nullptr;
  Link link_ = Link::Serial;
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
