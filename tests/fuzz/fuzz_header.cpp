// Fuzz target: the setup-file header reader. The input is written as a
// setup file and read with readHeader (which loads the store as well); its
// lines are also searched for every header key directly.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loader/HeaderReader.h"
#include "loader/ParamControlStateManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!TParamControlStateManager::Exists()) TParamControlStateManager::Create();
  static const std::string path = "/tmp/wux-fuzz-header-" + std::to_string(getpid()) + ".qvm";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  platform::TStringList lines;
  const THeaderResult r = readHeader(std::wstring(path.begin(), path.end()), lines);
  if (r.Valid && (r.HeaderCode != 0 || r.ToolVersion < 108060)) std::abort();
  if (!r.Valid && (r.HeaderCode < 1 || r.HeaderCode > 8 || r.MotorType != 0 || r.ModuleType != 0)) std::abort();
  if (r.Reserved) std::abort();

  for (const char* key : {"Kelvar Version", "Motor type", "ModuleType", "OnlineMode", "[", ""}) {
    std::string value = "untouched";
    if (!findHeaderValue(lines, key, value) && value != "untouched") std::abort();
  }
  return 0;
}
