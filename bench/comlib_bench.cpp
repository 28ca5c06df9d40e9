// GetRegister through the library's export over UDP loopback against the
// simulated motor, against a raw baseline: the same 9-byte request and
// 19-byte reply exchanged with the same device through a bare socket.
// The counter vs_raw is the time per GetRegister over the raw round trip;
// BM_InterleavedKeepOpen alternates the two for the steadiest figure.
// The ...Threads figures run the same with several threads at once: raw
// round trips each on a socket of its own, against GetRegister of every
// thread through the one library, which takes the calls in turn.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "tests/sim/Device.h"
#include "tests/support/Bytes.h"
#include "tests/support/ComLibrary.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/RawUdpClient.h"

namespace {

const std::string kDeviceAddress = wuxtest::OwnAddress("9.1");
constexpr uint8_t kRequest[9] = {0x50, 0x50, 0x50, 0x01, 0xFE, 0x01, 0xFE, 0xAA, 0xAA};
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

// The raw exchange: the request and its 19-byte reply.
bool RawExchange(wuxtest::RawUdpClient& raw) { return raw.RoundTrip(kRequest, sizeof kRequest, 200) == 19; }

// The library loaded for one benchmark and linked to the motor; false (with
// the benchmark skipped) when that fails.
bool Link(benchmark::State& state, wuxtest::ComLibrary& lib, bool keepOpen) {
  if (!lib.Load()) {
    state.SkipWithError("cannot load Wux_Com_control.so");
    return false;
  }
  lib.ConfigureEthernet(wuxtest::Wide(kDeviceAddress), L"127.0.0.1");
  lib.setCacheStatus(keepOpen);
  return true;
}

// Raw round trips on a socket of the calling thread's own: microseconds each.
double RawRoundTrips(benchmark::State& state) {
  Motor();
  wuxtest::RawUdpClient raw(kDeviceAddress);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!RawExchange(raw)) state.SkipWithError("short reply");
  }
  return Micros(std::chrono::steady_clock::now() - start, state.iterations());
}

void BM_RawPingPong(benchmark::State& state) {
  g_rawMicros = RawRoundTrips(state);
  state.counters["us_per_op"] = g_rawMicros;
}

void GetRegisterBench(benchmark::State& state, bool keepOpen) {
  Motor();
  wuxtest::ComLibrary lib(wuxtest::ComLibrary::Lifetime::Object);
  if (!Link(state, lib, keepOpen)) return;
  int32_t value = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (lib.GetRegister(1, 1, &value) != 1) state.SkipWithError("GetRegister failed");
  }
  const double micros = Micros(std::chrono::steady_clock::now() - start, state.iterations());
  state.counters["us_per_op"] = micros;
  if (g_rawMicros > 0) state.counters["vs_raw"] = micros / g_rawMicros;
}

// Both exchanges in turn within one loop, so that they meet the same machine
// conditions: the fairest ratio on a noisy host.
void BM_InterleavedKeepOpen(benchmark::State& state) {
  Motor();
  wuxtest::ComLibrary lib(wuxtest::ComLibrary::Lifetime::Object);
  if (!Link(state, lib, true)) return;
  wuxtest::RawUdpClient raw(kDeviceAddress);
  int32_t value = 0;
  std::chrono::steady_clock::duration rawTime{}, viaLib{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!RawExchange(raw)) state.SkipWithError("short reply");
    const auto t1 = std::chrono::steady_clock::now();
    if (lib.GetRegister(1, 1, &value) != 1) state.SkipWithError("GetRegister failed");
    const auto t2 = std::chrono::steady_clock::now();
    rawTime += t1 - t0;
    viaLib += t2 - t1;
  }
  state.counters["raw_us"] = Micros(rawTime, state.iterations());
  state.counters["lib_us"] = Micros(viaLib, state.iterations());
  state.counters["vs_raw"] = Micros(viaLib, 1) / Micros(rawTime, 1);
}

// Per thread; the raw figure of the same thread count is stored for the
// library's to divide by.
double g_rawThreadsMicros = 0;

void BM_RawPingPongThreads(benchmark::State& state) {
  const double micros = RawRoundTrips(state);
  state.counters["us_per_op"] = benchmark::Counter(micros, benchmark::Counter::kAvgThreads);
  if (state.thread_index() == 0) g_rawThreadsMicros = micros;
}

// One library for every thread, linked by the first thread before the
// threads start together.
void BM_GetRegisterThreads(benchmark::State& state) {
  Motor();
  static wuxtest::ComLibrary* lib = nullptr;
  if (state.thread_index() == 0) {
    lib = new wuxtest::ComLibrary(wuxtest::ComLibrary::Lifetime::Object);
    if (!Link(state, *lib, true)) return;
  }
  int32_t value = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (lib->GetRegister(1, 1, &value) != 1) state.SkipWithError("GetRegister failed");
  }
  const double micros = Micros(std::chrono::steady_clock::now() - start, state.iterations());
  state.counters["us_per_op"] = benchmark::Counter(micros, benchmark::Counter::kAvgThreads);
  if (state.thread_index() == 0) {
    if (g_rawThreadsMicros > 0) state.counters["vs_raw"] = micros / g_rawThreadsMicros;
    delete lib;
    lib = nullptr;
  }
}

void BM_GetRegisterKeepOpen(benchmark::State& state) { GetRegisterBench(state, true); }
void BM_GetRegisterPortRule(benchmark::State& state) { GetRegisterBench(state, false); }

}  // namespace

BENCHMARK(BM_RawPingPong)->UseRealTime();
BENCHMARK(BM_GetRegisterKeepOpen)->UseRealTime();
BENCHMARK(BM_GetRegisterPortRule)->UseRealTime();
BENCHMARK(BM_InterleavedKeepOpen)->UseRealTime();
BENCHMARK(BM_RawPingPongThreads)->Threads(4)->UseRealTime();
BENCHMARK(BM_GetRegisterThreads)->Threads(4)->UseRealTime();
BENCHMARK_MAIN();
