// A transfer of a setup file with 300 registers over UDP loopback against the
// simulated motor, through the loader library loaded as the console program
// loads it. The figure to watch is "ratio": the transfer's time against
// (number of exchanges made) x (raw round trip of one read request over a
// plain socket to the same simulator, measured in the same run). The aim is
// a ratio of at most 2 with 602 exchanges: 300 reads, 300 writes, entering
// and leaving safe mode.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "tests/qvmgen/QvmWriter.h"
#include "tests/sim/Device.h"
#include "tests/support/LoaderLibraries.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/RawUdpClient.h"

namespace {

const std::string DeviceAddress = wuxtest::OwnAddress("250.1");
constexpr int RegisterCount = 300;

// Registers 10 upwards, leaving out the baud-rate, address and flash-check registers.
std::vector<int> Registers() {
  std::vector<int> regs;
  for (int r = 10; static_cast<int>(regs.size()) < RegisterCount; ++r) {
    if (r != 146 && r != 150 && r != 202 && r != 242) regs.push_back(r);
  }
  return regs;
}

std::string WriteSetupFile(const std::string& path) {
  qvmgen::QvmFile file;
  file.OnlineMode = "Yes";
  std::string text;
  for (int r : Registers()) text += std::to_string(r) + ";" + std::to_string(r * 3) + ";1.0;4;0;31;4294967295;";
  file.RecordText = text;
  qvmgen::WriteQvm(path, file);
  return path;
}

// One read request of register 1 at address 255 and its 19-byte reply, over
// a plain socket: the raw round trip.
void RawRoundTrip(wuxtest::RawUdpClient& raw) {
  static const uint8_t request[] = {0x50, 0x50, 0x50, 0xFF, 0x00, 0x01, 0xFE, 0xAA, 0xAA};
  const ssize_t n = raw.RoundTrip(request, sizeof request, 1000);
  if (n < 0) throw std::runtime_error("no reply");
  if (n != 19) throw std::runtime_error("bad reply");
}

void BM_Transfer300Registers(benchmark::State& state) {
  wuxsim::Device device;
  device.AddUdp(DeviceAddress);
  device.Start();

  wuxtest::LoaderLibraries loader;
  try {
    loader = wuxtest::LoadLoaderLibraries();
  } catch (const std::exception&) {
    state.SkipWithError("libraries not found");
    return;
  }
  loader.SetComDLL(loader.Com);
  if (loader.ConfigureEthernet(platform::FileNameToWide(DeviceAddress), L"") != 1) {
    state.SkipWithError("no link to the simulator");
    return;
  }
  char folder[] = "/tmp/wux-bench-XXXXXX";
  const std::string dir = mkdtemp(folder);
  const std::wstring file = platform::FileNameToWide(WriteSetupFile(dir + "/bench.qvm"));

  wuxtest::RawUdpClient raw(DeviceAddress);
  double transferSeconds = 0;
  double rawSeconds = 0;
  uint64_t rawCount = 0;
  size_t exchanges = 0;
  for (auto _ : state) {
    // The raw baseline, interleaved with the transfers so that both see the
    // same machine load.
    state.PauseTiming();
    const auto rawStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) RawRoundTrip(raw);
    rawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - rawStart).count();
    rawCount += 200;
    device.ClearRequests();
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const int result = loader.wTransferFile(file, false, false);
    transferSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 1) {
      state.SkipWithError("transfer failed");
      break;
    }
    state.PauseTiming();
    exchanges = device.Requests().size();
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  const double rawRoundTrip = rawSeconds / static_cast<double>(rawCount);
  state.counters["exchanges"] = static_cast<double>(exchanges);
  state.counters["raw_rtt_us"] = rawRoundTrip * 1e6;
  state.counters["transfer_ms"] = transferSeconds / iterations * 1e3;
  state.counters["ratio"] = transferSeconds / iterations / (static_cast<double>(exchanges) * rawRoundTrip);
  std::remove((dir + "/bench.qvm").c_str());
  rmdir(dir.c_str());
}

BENCHMARK(BM_Transfer300Registers)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
