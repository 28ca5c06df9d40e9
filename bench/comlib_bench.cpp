// GetRegister through the library's export over UDP loopback against the
// simulated motor, against a raw baseline: the same 9-byte request and
// 19-byte reply exchanged with the same device through a bare socket.
// The counter vs_raw is the time per GetRegister over the raw round trip;
// BM_InterleavedKeepOpen alternates the two for the steadiest figure.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "comlib/Wux_Com_control.h"
#include "tests/sim/Device.h"

namespace {

constexpr const char* kDeviceAddress = "127.2.9.1";
double g_rawMicros = 0;

wuxsim::Device& Motor() {
  static auto* dev = [] {
    auto* d = new wuxsim::Device(true);
    d->AddUdp(kDeviceAddress);
    d->SetRegister(1, 0x01020304);
    d->With([](wuxsim::DeviceState& s) { return s.LogRequests = false; });
    d->Start();
    return d;
  }();
  return *dev;
}

double Micros(std::chrono::steady_clock::duration d, int64_t n) {
  return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(n);
}

void BM_RawPingPong(benchmark::State& state) {
  Motor();
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(47100);
  inet_pton(AF_INET, kDeviceAddress, &to.sin_addr);
  connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const uint8_t request[9] = {0x50, 0x50, 0x50, 0x01, 0xFE, 0x01, 0xFE, 0xAA, 0xAA};
  uint8_t reply[64];
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    send(fd, request, sizeof request, 0);
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 200);
    if (recv(fd, reply, sizeof reply, 0) != 19) state.SkipWithError("short reply");
  }
  g_rawMicros = Micros(std::chrono::steady_clock::now() - start, state.iterations());
  state.counters["us_per_op"] = g_rawMicros;
  close(fd);
}

void GetRegisterBench(benchmark::State& state, bool keepOpen) {
  Motor();
  void* lib = dlopen(WUX_BIN_DIR "/Wux_Com_control.so", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    state.SkipWithError("cannot load Wux_Com_control.so");
    return;
  }
  auto configure = reinterpret_cast<decltype(&::ConfigureEthernet)>(dlsym(lib, "ConfigureEthernet"));
  auto cache = reinterpret_cast<decltype(&::setCacheStatus)>(dlsym(lib, "setCacheStatus"));
  auto get = reinterpret_cast<decltype(&::GetRegister)>(dlsym(lib, "GetRegister"));
  configure(L"127.2.9.1", L"127.0.0.1");
  cache(keepOpen);
  int32_t value = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (get(1, 1, &value) != 1) state.SkipWithError("GetRegister failed");
  }
  const double micros = Micros(std::chrono::steady_clock::now() - start, state.iterations());
  state.counters["us_per_op"] = micros;
  if (g_rawMicros > 0) state.counters["vs_raw"] = micros / g_rawMicros;
  dlclose(lib);
}

// Both exchanges in turn within one loop, so that they meet the same machine
// conditions: the fairest ratio on a noisy host.
void BM_InterleavedKeepOpen(benchmark::State& state) {
  Motor();
  void* lib = dlopen(WUX_BIN_DIR "/Wux_Com_control.so", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    state.SkipWithError("cannot load Wux_Com_control.so");
    return;
  }
  auto configure = reinterpret_cast<decltype(&::ConfigureEthernet)>(dlsym(lib, "ConfigureEthernet"));
  auto cache = reinterpret_cast<decltype(&::setCacheStatus)>(dlsym(lib, "setCacheStatus"));
  auto get = reinterpret_cast<decltype(&::GetRegister)>(dlsym(lib, "GetRegister"));
  configure(L"127.2.9.1", L"127.0.0.1");
  cache(true);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(47100);
  inet_pton(AF_INET, kDeviceAddress, &to.sin_addr);
  connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const uint8_t request[9] = {0x50, 0x50, 0x50, 0x01, 0xFE, 0x01, 0xFE, 0xAA, 0xAA};
  uint8_t reply[64];
  int32_t value = 0;
  std::chrono::steady_clock::duration raw{}, viaLib{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    send(fd, request, sizeof request, 0);
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 200);
    if (recv(fd, reply, sizeof reply, 0) != 19) state.SkipWithError("short reply");
    const auto t1 = std::chrono::steady_clock::now();
    if (get(1, 1, &value) != 1) state.SkipWithError("GetRegister failed");
    const auto t2 = std::chrono::steady_clock::now();
    raw += t1 - t0;
    viaLib += t2 - t1;
  }
  state.counters["raw_us"] = Micros(raw, state.iterations());
  state.counters["lib_us"] = Micros(viaLib, state.iterations());
  state.counters["vs_raw"] = Micros(viaLib, 1) / Micros(raw, 1);
  close(fd);
  dlclose(lib);
}

void BM_GetRegisterKeepOpen(benchmark::State& state) { GetRegisterBench(state, true); }
void BM_GetRegisterPortRule(benchmark::State& state) { GetRegisterBench(state, false); }

}  // namespace

BENCHMARK(BM_RawPingPong)->UseRealTime();
BENCHMARK(BM_GetRegisterKeepOpen)->UseRealTime();
BENCHMARK(BM_GetRegisterPortRule)->UseRealTime();
BENCHMARK(BM_InterleavedKeepOpen)->UseRealTime();
BENCHMARK_MAIN();
