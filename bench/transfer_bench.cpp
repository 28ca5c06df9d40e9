// A transfer of a setup file with 300 registers over UDP loopback against the
// simulated motor, through the loader library loaded as the console program
// loads it. The figure to watch is "ratio": the transfer's time against
// (number of exchanges made) x (raw round trip of one read request over a
// plain socket to the same simulator, measured in the same run). The aim is
// a ratio of at most 2 with 602 exchanges: 300 reads, 300 writes, entering
// and leaving safe mode.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "platform/Text.h"
#include "tests/sim/Device.h"

namespace {

constexpr const char* DeviceAddress = "127.8.250.1";
constexpr int RegisterCount = 300;

std::string Base64(const std::string& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += a[(v >> (6 * k)) & 63];
  }
  if (bytes.size() - i == 1) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += std::string{a[v >> 18], a[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += std::string{a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
  }
  return out;
}

// Windows-1252 characters of the bytes 0x80..0x9F.
const char32_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Registers 10 upwards, leaving out the baud-rate, address and flash-check registers.
std::vector<int> Registers() {
  std::vector<int> regs;
  for (int r = 10; static_cast<int>(regs.size()) < RegisterCount; ++r) {
    if (r != 146 && r != 150 && r != 202 && r != 242) regs.push_back(r);
  }
  return regs;
}

std::string WriteSetupFile(const std::string& path) {
  std::string text;
  for (int r : Registers()) text += std::to_string(r) + ";" + std::to_string(r * 3) + ";1.0;4;0;31;4294967295;";
  uLongf size = compressBound(text.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            text.size(), Z_DEFAULT_COMPRESSION);
  packed.resize(size);
  std::string utf8;
  for (char ch : packed) {
    const auto b = static_cast<uint8_t>(ch);
    const char32_t c = b >= 0x80 && b <= 0x9F ? Cp1252High[b - 0x80] : b;
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "[Kelvar Version: 1.09.020]\r\n[Motor type: 80]\r\n[ModuleType: 0]\r\n[OnlineMode: Yes]\r\n"
      << "ControlSetup =" << Base64(utf8) << "\r\n";
  return path;
}

// One read request of register 1 at address 255 and its 19-byte reply, over
// a plain socket: the raw round trip.
class RawClient {
 public:
  RawClient() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    peer_.sin_family = AF_INET;
    peer_.sin_port = htons(47100);
    inet_pton(AF_INET, DeviceAddress, &peer_.sin_addr);
  }
  ~RawClient() { close(fd_); }
  void RoundTrip() {
    static const uint8_t request[] = {0x50, 0x50, 0x50, 0xFF, 0x00, 0x01, 0xFE, 0xAA, 0xAA};
    sendto(fd_, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) throw std::runtime_error("no reply");
    uint8_t reply[64];
    if (recv(fd_, reply, sizeof reply, 0) != 19) throw std::runtime_error("bad reply");
  }

 private:
  int fd_;
  sockaddr_in peer_{};
};

struct Loader {
  int(*SetComDLL)(platform::HMODULE) = nullptr;
  int(*ConfigureEthernet)(std::wstring, std::wstring) = nullptr;
  int(*wTransferFile)(std::wstring, bool, bool) = nullptr;
};

void BM_Transfer300Registers(benchmark::State& state) {
  wuxsim::Device device;
  device.AddUdp(DeviceAddress);
  device.Start();

  const std::wstring bin = platform::FileNameToWide(WUX_BIN_DIR);
  const platform::HMODULE com = platform::LoadLibraryW(bin + L"\\Wux_Com_control.dll");
  const platform::HMODULE loaderModule = platform::LoadLibraryW(bin + L"\\Wux_QvmFileloader.dll");
  if (com == nullptr || loaderModule == nullptr) {
    state.SkipWithError("libraries not found");
    return;
  }
  Loader loader;
  loader.SetComDLL = reinterpret_cast<decltype(loader.SetComDLL)>(platform::GetProcAddress(loaderModule, "SetComDLL"));
  loader.ConfigureEthernet = reinterpret_cast<decltype(loader.ConfigureEthernet)>(
      platform::GetProcAddress(loaderModule, "ConfigureEthernet"));
  loader.wTransferFile =
      reinterpret_cast<decltype(loader.wTransferFile)>(platform::GetProcAddress(loaderModule, "wTransferFile"));
  loader.SetComDLL(com);
  if (loader.ConfigureEthernet(platform::FileNameToWide(DeviceAddress), L"") != 1) {
    state.SkipWithError("no link to the simulator");
    return;
  }
  char folder[] = "/tmp/wux-bench-XXXXXX";
  const std::string dir = mkdtemp(folder);
  const std::wstring file = platform::FileNameToWide(WriteSetupFile(dir + "/bench.qvm"));

  RawClient raw;
  double transferSeconds = 0;
  double rawSeconds = 0;
  uint64_t rawCount = 0;
  size_t exchanges = 0;
  for (auto _ : state) {
    // The raw baseline, interleaved with the transfers so that both see the
    // same machine load.
    state.PauseTiming();
    const auto rawStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) raw.RoundTrip();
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
