// Round trip of a 9-byte request and a 19-byte reply through TSerCom, against
// a raw ping-pong of the same sizes in the same run: over UDP loopback and
// over a pseudo-terminal pair. Each iteration runs one raw exchange and one
// transport exchange, so both see the same machine state; the counters give
// both times, their ratio, and the system calls the transport made per
// exchange on its own socket or line.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/Bytes.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/RawUdpClient.h"
#include "tests/support/TempDir.h"
#include "transport/TSerCom.h"

// ---- Counting the transport's system calls ----
// The transport is linked statically into this program, so these
// definitions stand in for the C library's and count the calls made on the
// one descriptor under watch.
namespace {
std::atomic<int> watchedFd{-1};
std::atomic<long> sendtoCalls{0}, recvfromCalls{0}, writeCalls{0}, readCalls{0};
std::atomic<long> readOverAsk{0};  // reads that asked for more than the missing count
std::atomic<size_t> readLimit{0};

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" ssize_t sendto(int fd, const void* buf, size_t len, int flags, const sockaddr* to, socklen_t tolen) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
  if (fd == watchedFd.load(std::memory_order_relaxed)) ++sendtoCalls;
  return real(fd, buf, len, flags, to, tolen);
}

extern "C" ssize_t recvfrom(int fd, void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromlen) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*)>("recvfrom");
  if (fd == watchedFd.load(std::memory_order_relaxed)) ++recvfromCalls;
  return real(fd, buf, len, flags, from, fromlen);
}

extern "C" ssize_t write(int fd, const void* buf, size_t len) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd == watchedFd.load(std::memory_order_relaxed)) ++writeCalls;
  return real(fd, buf, len);
}

extern "C" ssize_t read(int fd, void* buf, size_t len) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (fd == watchedFd.load(std::memory_order_relaxed)) {
    ++readCalls;
    if (len > readLimit.load(std::memory_order_relaxed)) ++readOverAsk;
  }
  return real(fd, buf, len);
}

namespace {

constexpr uint8_t kRequest[9] = {0x50, 0x50, 0x50, 0xFF, 0x00, 0x01, 0xFE, 0xAA, 0xAA};
constexpr size_t kReplySize = 19;

using Clock = std::chrono::steady_clock;

double NsSince(Clock::time_point t0) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
}

void ResetCounters(int fd, size_t limit) {
  watchedFd = fd;
  readLimit = limit;
  sendtoCalls = recvfromCalls = writeCalls = readCalls = readOverAsk = 0;
}

// Both times per exchange and their ratio.
void ReportRoundTrips(benchmark::State& state, double rawNs, double comNs, long exchanges) {
  state.counters["raw_us"] = rawNs / exchanges / 1000.0;
  state.counters["transport_us"] = comNs / exchanges / 1000.0;
  state.counters["ratio"] = comNs / rawNs;
}

// The transport's exchange as the protocol code runs it.
void TransportExchange(TSerCom& com) {
  com.Open();
  for (uint8_t b : kRequest) com.PutByte(b);
  com.Flush();
  com.ReceiveExact(kReplySize);
  for (size_t i = 0; i < kReplySize; ++i) benchmark::DoNotOptimize(com.GetByte());
}

// ---- UDP ----

int UdpSocket(const char* ip, int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
  return fd;
}

// Answers every 9-byte datagram with 19 bytes to its sender.
class UdpDevice {
 public:
  UdpDevice(const char* ip, int port) : fd_(UdpSocket(ip, port)), thread_([this] { Run(); }) {}
  ~UdpDevice() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }

 private:
  void Run() {
    uint8_t reply[kReplySize] = {0x52, 0x52, 0x52};
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[64];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n == 9) sendto(fd_, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_UdpRoundTrip(benchmark::State& state) {
  const std::string deviceAddress = wuxtest::OwnAddress("200.1");
  UdpDevice device(deviceAddress.c_str(), 47100);
  wuxtest::RawUdpClient raw(deviceAddress, 47100, wuxtest::OwnAddress("200.2"));

  TSerCom com(1, 19200);
  com.SetUdpMode(true);
  com.ConfigureUdp(wuxtest::Wide(deviceAddress), 47100, wuxtest::Wide(wuxtest::OwnAddress("200.3")));

  double rawNs = 0, comNs = 0;
  long exchanges = 0;
  ResetCounters(static_cast<int>(com.UdpClient->Handle()), SIZE_MAX);
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (raw.RoundTrip(kRequest, sizeof kRequest, 1000) != kReplySize) state.SkipWithError("raw reply");
    rawNs += NsSince(t0);

    t0 = Clock::now();
    try {
      TransportExchange(com);
    } catch (const TSerErr& e) {
      state.SkipWithError(e.Message);
      break;
    }
    comNs += NsSince(t0);
    ++exchanges;
  }
  if (exchanges == 0) return;
  ReportRoundTrips(state, rawNs, comNs, exchanges);
  state.counters["sendto_per_exchange"] = static_cast<double>(sendtoCalls) / exchanges;
  state.counters["recvfrom_per_exchange"] = static_cast<double>(recvfromCalls) / exchanges;
  watchedFd = -1;
}
BENCHMARK(BM_UdpRoundTrip)->UseRealTime()->MinTime(2.0);

// ---- Pseudo-terminal ----

// Reads a 9-byte request from the master end and writes the 19-byte reply.
class PtyDevice {
 public:
  explicit PtyDevice(int master) : fd_(master), thread_([this] { Run(); }) {}
  ~PtyDevice() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    const uint8_t reply[kReplySize] = {0x52, 0x52, 0x52};
    size_t have = 0;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[64];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      have += static_cast<size_t>(n);
      while (have >= 9) {
        have -= 9;
        if (write(fd_, reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) return;
      }
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_SerialRoundTrip(benchmark::State& state) {
  wuxtest::ComDir dir("wux-bench-");
  wuxtest::PseudoTerminal rawPty, comPty;
  comPty.LinkAs(dir.Com(3));

  const int raw = rawPty.OpenSlaveRaw();
  TSerCom com(3, 115200);
  com.SetUdpMode(false);
  com.Open();
  PtyDevice rawDevice(rawPty.Master()), comDevice(comPty.Master());

  double rawNs = 0, comNs = 0;
  long exchanges = 0;
  ResetCounters(static_cast<int>(com.PortHandle->SystemHandle()), kReplySize);
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (write(raw, kRequest, sizeof kRequest) != sizeof kRequest) state.SkipWithError("raw write");
    uint8_t reply[kReplySize];
    size_t got = 0;
    while (got < kReplySize) {
      pollfd p{raw, POLLIN, 0};
      poll(&p, 1, 1000);
      const ssize_t n = read(raw, reply + got, kReplySize - got);
      if (n > 0) got += static_cast<size_t>(n);
    }
    rawNs += NsSince(t0);

    t0 = Clock::now();
    try {
      // The port stays open between exchanges (the loader's keep-open mode).
      for (uint8_t b : kRequest) com.PutByte(b);
      com.Flush();
      com.ReceiveExact(kReplySize);
      for (size_t i = 0; i < kReplySize; ++i) benchmark::DoNotOptimize(com.GetByte());
    } catch (const TSerErr& e) {
      state.SkipWithError(e.Message);
      break;
    }
    comNs += NsSince(t0);
    ++exchanges;
  }
  watchedFd = -1;
  com.Close();
  close(raw);
  if (exchanges == 0) return;
  ReportRoundTrips(state, rawNs, comNs, exchanges);
  state.counters["write_per_exchange"] = static_cast<double>(writeCalls) / exchanges;
  state.counters["read_per_exchange"] = static_cast<double>(readCalls) / exchanges;
  state.counters["reads_over_missing"] = static_cast<double>(readOverAsk);
}
BENCHMARK(BM_SerialRoundTrip)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
