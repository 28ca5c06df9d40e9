// Loading a setup file into the parameter-state store, against inflating the
// same file's compressed payload with zlib alone, for 10 000 and 100 000
// records. The load's extra cost is reading and decoding the file text
// (Base64, UTF-8, code page) and parsing and storing the records; it should
// stay within a small factor of the bare inflate and grow about linearly.
//
// Also:
// - the peak of the heap while a file is loaded as a transfer loads it (the
//   header check with its load, then the engine's load), in bytes per byte
//   of the file beyond the inflated record text, for 20 MB of short lines
//   (it should stay below about 4) and for a normal file of 100 000 records,
//   where the decoded records themselves (states_MB, 56 bytes each, with
//   their room to grow) come on top;
// - the time of a file whose first payload inflates to 63 MiB of one record
//   repeated, followed by 10 000 empty "ControlSetup" entries, against the
//   same entries alone and the payload alone: the entries after the payload
//   should cost what they cost alone;
// - the time of a file at the 64 MiB limit whose one payload is decoded and
//   inflated whole, then rejected.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

#include "loader/HeaderReader.h"
#include "loader/ParamControlStateManager.h"
#include "tests/support/Bytes.h"

// The heap in use and its peak, kept by the global allocation functions.
namespace heap {

std::atomic<size_t> Live{0};
std::atomic<size_t> Peak{0};

void* Take(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const size_t live = Live += malloc_usable_size(p);
  size_t peak = Peak.load();
  while (live > peak && !Peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void Give(void* p) noexcept {
  if (p == nullptr) return;
  Live -= malloc_usable_size(p);
  std::free(p);
}

// Starts a new peak from the heap in use now.
size_t Restart() {
  Peak = Live.load();
  return Live.load();
}

}  // namespace heap

void* operator new(size_t size) { return heap::Take(size); }
void* operator new[](size_t size) { return heap::Take(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return heap::Take(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { heap::Give(p); }
void operator delete[](void* p) noexcept { heap::Give(p); }
void operator delete(void* p, size_t) noexcept { heap::Give(p); }
void operator delete[](void* p, size_t) noexcept { heap::Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::Give(p); }

// The bench build has no generator library; the generator is small enough
// to compile in here.
#include "tests/qvmgen/QvmWriter.cpp"

namespace {

struct SetupFile {
  std::string Path;
  std::string Compressed;
  size_t Inflated = 0;
};

// A new empty file of this run under /tmp; whoever asked for it removes it.
std::string ScratchPath() {
  char path[] = "/tmp/wux-loader-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return path;
}

// The files written by this run, removed when it ends.
struct SetupFiles {
  std::map<int, SetupFile> ByRecords;
  ~SetupFiles() {
    for (const auto& [records, file] : ByRecords) {
      if (!file.Path.empty()) unlink(file.Path.c_str());
    }
  }
};

// Records of a plausible configuration: registers in order, values and bit
// fields varying.
SetupFile& FileWith(int records) {
  static SetupFiles files;
  SetupFile& f = files.ByRecords[records];
  if (!f.Path.empty()) return f;
  qvmgen::QvmFile file;
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < records; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    qvmgen::Record r;
    r.RegNo = static_cast<uint64_t>(i + 1);
    r.RegValue = static_cast<int64_t>(x % 2000000) - 1000000;
    r.FromBit = static_cast<int>(x >> 40) % 16;
    r.ToBit = r.FromBit + static_cast<int>(x >> 50) % 16;
    r.BitMask = (x >> 20) % 3 == 0 ? 0xFFFFFFFFu : ((x >> 8) & 0xFFFFu);
    file.Records.push_back(r);
  }
  const std::string text = qvmgen::RecordText(file.Records);
  f.Compressed = qvmgen::ZlibCompress(text);
  f.Inflated = text.size();
  f.Path = ScratchPath();
  qvmgen::WriteQvm(f.Path, file);
  return f;
}

void BM_LoadSetupFile(benchmark::State& state) {
  const SetupFile& f = FileWith(static_cast<int>(state.range(0)));
  const std::wstring path = wuxtest::Wide(f.Path);
  if (!TParamControlStateManager::Exists()) TParamControlStateManager::Create();
  TParamControlStateManager* store = TParamControlStateManager::Instance();
  for (auto _ : state) {
    if (!store->LoadFromFile(path)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(store->States().size());
  }
  if (store->States().size() != static_cast<size_t>(state.range(0))) state.SkipWithError("records lost");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Inflated));
}

void BM_InflatePayloadOnly(benchmark::State& state) {
  const SetupFile& f = FileWith(static_cast<int>(state.range(0)));
  std::string out(f.Inflated, '\0');
  for (auto _ : state) {
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                   reinterpret_cast<const Bytef*>(f.Compressed.data()),
                   static_cast<uLong>(f.Compressed.size())) != Z_OK) {
      state.SkipWithError("inflate failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Inflated));
}

// A file written for one benchmark, removed when the run ends.
struct ScratchFile {
  const std::string Path = ScratchPath();
  explicit ScratchFile(const std::string& text) {
    if (FILE* f = std::fopen(Path.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~ScratchFile() { unlink(Path.c_str()); }
};

const std::string Header = "[Kelvar Version: 1.09.021]\r\n[Motor type: 80]\r\n[ModuleType: 0]\r\n[OnlineMode: Yes]\r\n";

// What a transfer does with the file before it talks to the motor: the
// header check, which loads the store from the lines it read, then the
// engine's own load.
void LoadAsATransferDoes(const std::wstring& path) {
  {
    platform::TStringList lines;
    if (!readHeader(path, lines).Valid) throw std::runtime_error("header rejected");
  }
  if (!TParamControlStateManager::Instance()->LoadFromFile(path)) throw std::runtime_error("load failed");
}

void ReportPeak(benchmark::State& state, const std::string& path, size_t inflated) {
  const auto fileSize = static_cast<double>(std::filesystem::file_size(path));
  size_t peak = 0;
  for (auto _ : state) {
    // A new store, so that no room kept from an earlier load counts as
    // already there.
    TParamControlStateManager::Destroy();
    TParamControlStateManager::Create();
    const size_t before = heap::Restart();
    LoadAsATransferDoes(wuxtest::Wide(path));
    peak = heap::Peak.load() - before;
  }
  state.counters["file_MB"] = fileSize / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  // Of the peak, the states stored (their room may be up to twice this).
  state.counters["states_MB"] = static_cast<double>(TParamControlStateManager::Instance()->States().size() *
                                                    sizeof(TStateMap::value_type)) / 1e6;
  state.counters["bytes_per_file_byte"] =
      static_cast<double>(peak - std::min(peak, inflated)) / fileSize;
}

// 20 MB of short lines after the header: empty ones (arg 0) or of 1 to 8
// characters (arg 8).
void BM_PeakMemoryShortLines(benchmark::State& state) {
  const auto longest = static_cast<size_t>(state.range(0));
  std::string text = Header;
  for (size_t i = 0; text.size() < 20000000; ++i) {
    text.append(longest == 0 ? 0 : 1 + i % longest, 'x');
    text += "\r\n";
  }
  const ScratchFile file(text);
  ReportPeak(state, file.Path, 0);
}

void BM_PeakMemoryRecords(benchmark::State& state) {
  const SetupFile& f = FileWith(static_cast<int>(state.range(0)));
  ReportPeak(state, f.Path, f.Inflated);
}

// One record repeated until its text inflates to 63 MiB, as one payload.
std::string HugeDuplicatePayload() {
  const std::string record = "1;1;1;4;0;31;1;";
  std::string text;
  text.reserve(63u << 20);
  while (text.size() + record.size() <= (63u << 20)) text += record;
  return "ControlSetup =" + qvmgen::EncodeControlSetup(text, 9) + "\r\n";
}

// Arg 1: the huge payload first; arg 2: also 10 000 "ControlSetup =" lines
// after it; arg 0: those lines alone.
void BM_EmptyEntriesAfterHugePayload(benchmark::State& state) {
  std::string text = Header;
  if (state.range(0) >= 1) text += HugeDuplicatePayload();
  if (state.range(0) != 1) {
    for (int i = 0; i < 10000; ++i) text += "ControlSetup =\r\n";
  }
  const ScratchFile file(text);
  if (!TParamControlStateManager::Exists()) TParamControlStateManager::Create();
  TParamControlStateManager* store = TParamControlStateManager::Instance();
  for (auto _ : state) {
    if (!store->LoadFromFile(wuxtest::Wide(file.Path))) state.SkipWithError("load failed");
  }
  state.counters["file_KB"] = static_cast<double>(text.size()) / 1e3;
}

// A file at the size limit holding one "ControlSetup" payload of
// compressed random bytes: the largest payload there can be is decoded
// (Base64, UTF-8, code page) and inflated, and its text, which holds no
// record, is then rejected.
void BM_LargestPayload(benchmark::State& state) {
  uint64_t x = 88172645463325252ull;
  const auto randomBytes = [&x](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x >> 32);
    }
    return bytes;
  };
  // Stored uncompressed, the random bytes grow by a steady factor; 1% of
  // the room is left for the variation.
  const size_t room = TParamControlStateManager::MaxFileSize - Header.size() - 20;
  const double growth = static_cast<double>(qvmgen::EncodeControlSetup(randomBytes(1u << 20), 0).size()) / (1u << 20);
  const std::string value = qvmgen::EncodeControlSetup(randomBytes(static_cast<size_t>(0.99 * room / growth)), 0);
  if (value.size() > room) state.SkipWithError("payload beyond the limit");
  const ScratchFile file(Header + "ControlSetup =" + value + "\r\n");
  if (!TParamControlStateManager::Exists()) TParamControlStateManager::Create();
  TParamControlStateManager* store = TParamControlStateManager::Instance();
  for (auto _ : state) {
    if (store->LoadFromFile(wuxtest::Wide(file.Path))) state.SkipWithError("a text without records loaded");
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file.Path)) / 1e6;
}

BENCHMARK(BM_InflatePayloadOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSetupFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryShortLines)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeakMemoryRecords)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EmptyEntriesAfterHugePayload)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestPayload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
