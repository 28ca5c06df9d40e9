#pragma once
// A simulated motor for tests and scripts: shared state (DeviceState.h), a
// list of protocol handlers (see the extension point in ProtocolHandler.h) and
// endpoints it listens on: pseudo-terminals and UDP sockets on 127.0.0.0/8.
// It runs on a thread of its own between Start and Stop.
//
//   wuxsim::Device dev;                       // with the standard handlers
//   dev.AddPty(comDir + "/COM3");             // or dev.AddUdp("127.2.0.1");
//   dev.SetRegister(7, 1234);
//   dev.Start();
//   ... exercise the library ...
//   EXPECT_EQ(dev.Requests().size(), 1u);
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/sim/DeviceState.h"
#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

class PtyEndpoint;
class UdpEndpoint;

class Device {
 public:
  // With the standard handlers of HandlerCatalog.cpp when standardHandlers.
  explicit Device(bool standardHandlers = true);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Handlers are asked in the order they were added.
  void AddHandler(std::unique_ptr<ProtocolHandler> handler);
  // Adds a handler H made of args; returns it, for its knobs.
  template <class H, class... Args>
  H* AddHandler(Args&&... args) {
    auto handler = std::make_unique<H>(std::forward<Args>(args)...);
    H* added = handler.get();
    AddHandler(std::move(handler));
    return added;
  }
  void AddStandardHandlers();

  // Endpoints: add them before Start. AddPty returns the slave path.
  std::string AddPty(const std::string& linkPath = "");
  void AddUdp(const std::string& address, uint16_t port = 47100, bool hearBroadcast = false);

  void Start();
  void Stop();

  // Runs f(state) under the device's lock and returns its result.
  template <class F>
  auto With(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(state_);
  }

  int32_t Register(int reg);
  void SetRegister(int reg, int32_t value);
  int Address();
  // Also sets register 150, which holds the address.
  void SetAddress(int address);
  // Also restarts the count that DropFirst runs on.
  void SetFaults(const FaultKnobs& faults);
  std::vector<RequestRecord> Requests();
  void ClearRequests();
  // Waits until the log holds at least n requests; false on time-out.
  bool WaitForRequests(size_t n, int timeoutMs);
  // Registers, modes and the request log as text lines (see sim_main.cpp).
  std::string DumpText();

  static constexpr int RegMotorAddress = 150;

 private:
  void Run();
  void ProcessStream(PtyEndpoint& pty);
  void ProcessDatagram(UdpEndpoint& udp, const std::vector<uint8_t>& datagram, const void* peer);
  struct Outcome {
    HandleResult result;  // reply already shaped by the fault knobs
    size_t splitAt = 0;
    int splitGapMs = 0;
    int delayMs = 0;
    bool repeat = false;
    std::string foreignSender;  // empty: no datagram of another sender first
  };
  // Offers the bytes to the handlers and applies the fault knobs.
  Outcome Dispatch(const uint8_t* data, size_t size, const RequestContext& ctx);
  // Runs a consumed request's after-action under the lock.
  void Finish(HandleResult& result);

  std::mutex mutex_;
  std::condition_variable logChanged_;
  DeviceState state_;
  std::vector<std::unique_ptr<ProtocolHandler>> handlers_;
  std::vector<std::unique_ptr<PtyEndpoint>> ptys_;
  std::vector<std::unique_ptr<UdpEndpoint>> udps_;
  std::thread thread_;
  int wakeFd_ = -1;
  std::atomic<bool> running_{false};
};

}  // namespace wuxsim
