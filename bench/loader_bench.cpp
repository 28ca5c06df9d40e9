// Loading a setup file into the parameter-state store, against inflating the
// same file's compressed payload with zlib alone, for 10 000 and 100 000
// records. The load's extra cost is reading and decoding the file text
// (Base64, UTF-8, code page) and parsing and storing the records; it should
// stay within a small factor of the bare inflate and grow about linearly.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <stdexcept>
#include <string>

#include "loader/ParamControlStateManager.h"

// The bench build has no generator library; the generator is small enough
// to compile in here.
#include "tests/qvmgen/QvmWriter.cpp"

namespace {

struct SetupFile {
  std::string Path;
  std::string Compressed;
  size_t Inflated = 0;
};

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
  char path[] = "/tmp/wux-loader-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  f.Path = path;
  qvmgen::WriteQvm(f.Path, file);
  return f;
}

void BM_LoadSetupFile(benchmark::State& state) {
  const SetupFile& f = FileWith(static_cast<int>(state.range(0)));
  const std::wstring path(f.Path.begin(), f.Path.end());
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

BENCHMARK(BM_InflatePayloadOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSetupFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
