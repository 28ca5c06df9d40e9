// ePLC program download of 32 KiB over UDP loopback against the simulated
// motor, through the loaded communication library. The protocol requires a
// 50 ms pause after every acknowledged block and every command; the figure of
// interest is the time spent beyond those pauses, per exchange, against the
// raw baselines: the same block exchange over a plain UDP socket, and the
// overrun of the 50 ms pause itself.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tests/sim/Device.h"
#include "tests/support/Bytes.h"
#include "tests/support/ComLibrary.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/RawUdpClient.h"

namespace {

const std::string DeviceAddress = wuxtest::OwnAddress("250.1");
const std::string RawClientAddress = wuxtest::OwnAddress("250.2");
constexpr int ProgramSize = 32 * 1024;
constexpr int Blocks = ProgramSize / 128;
constexpr int Commands = 4;  // 2 and 7 before the download, 1 and 2 after it
constexpr double PauseMs = 50.0;

struct Setup {
  wuxsim::Device device;
  wuxtest::ComLibrary lib;
  std::vector<uint8_t> program;

  Setup() {
    setenv("WUX_BROADCAST_ADDR", "127.255.255.255", 1);
    device.AddUdp(DeviceAddress);
    device.Start();
    if (!lib.Load()) throw std::runtime_error(lib.Error());
    if (lib.ConfigureEthernet(wuxtest::Wide(DeviceAddress), L"") != 1) {
      throw std::runtime_error("ConfigureEthernet failed");
    }
    program.resize(ProgramSize);
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 13 + 1);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void PutPair(std::vector<uint8_t>& out, uint8_t b) {
  out.push_back(b);
  out.push_back(static_cast<uint8_t>(255 - b));
}

// Library download: the whole Put_ePLC sequence per iteration.
void BM_LibraryDownload32KiB(benchmark::State& state) {
  Setup& s = TheSetup();
  double beyondPausesMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int result = s.lib.Put_ePLC(s.program.data(), ProgramSize);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (result != ProgramSize) {
      state.SkipWithError("download failed");
      return;
    }
    beyondPausesMs += ms - (Blocks + Commands) * PauseMs;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["beyond_pauses_ms"] = beyondPausesMs / n;
  state.counters["beyond_pauses_per_exchange_ms"] = beyondPausesMs / n / (Blocks + Commands);
}
BENCHMARK(BM_LibraryDownload32KiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Raw baseline: the same 256 block frames sent and acknowledged over a plain
// socket, without pauses: the cost of the exchange itself.
void BM_RawBlockExchanges(benchmark::State& state) {
  Setup& s = TheSetup();
  wuxtest::RawUdpClient raw(DeviceAddress, 47100, RawClientAddress);
  if (!raw.Ok()) {
    state.SkipWithError("socket");
    return;
  }
  auto exchange = [&](const std::vector<uint8_t>& frame) { return raw.RoundTrip(frame.data(), frame.size(), 1000) > 0; };
  std::vector<uint8_t> start = {0x61, 0x61, 0x61};
  PutPair(start, 255);
  PutPair(start, 1);
  PutPair(start, 7);
  start.push_back(0xAA);
  start.push_back(0xAA);
  double totalMs = 0;
  for (auto _ : state) {
    if (!exchange(start)) {
      state.SkipWithError("no reply");
      break;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < Blocks; ++k) {
      std::vector<uint8_t> frame = {0x62, 0x62, 0x62};
      PutPair(frame, 255);
      PutPair(frame, 129);
      PutPair(frame, static_cast<uint8_t>(k));
      for (int i = 0; i < 128; ++i) PutPair(frame, s.program[static_cast<size_t>(k * 128 + i)]);
      frame.push_back(0xAA);
      frame.push_back(0xAA);
      if (!exchange(frame)) {
        state.SkipWithError("no acknowledgement");
        break;
      }
    }
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["per_exchange_ms"] = totalMs / static_cast<double>(state.iterations()) / Blocks;
}
BENCHMARK(BM_RawBlockExchanges)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// What the required pause itself costs beyond its 50 ms: the share of the
// library's figure that no exchange can avoid.
void BM_PauseOverrun(benchmark::State& state) {
  double overrunMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    platform::Sleep(static_cast<uint32_t>(PauseMs));
    overrunMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() - PauseMs;
  }
  state.counters["overrun_ms"] = overrunMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PauseOverrun)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
