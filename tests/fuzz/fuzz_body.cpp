// Fuzz target: the setup-file body parser. The first byte picks what the
// rest is: setup-file lines, a ControlSetup payload's compressed bytes (so
// that arbitrary deflate streams reach the inflater), a ControlSetup record
// text (so that arbitrary text reaches the record parser), or a whole file
// loaded with LoadFromFile. Malformed input may only make the parser throw
// (a failed load), never crash, and the store must stay consistent.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "loader/ParamControlStateManager.h"
#include "platform/CodePage.h"
#include "platform/StringList.h"
#include "tests/qvmgen/QvmWriter.h"

namespace {

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

void CheckStore(const TParamControlStateManager& store) {
  uint32_t expected = 0;
  for (const auto& [key, state] : store.States()) {
    if (key != expected++ || state.RegNo() == 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!TParamControlStateManager::Exists()) TParamControlStateManager::Create();
  TParamControlStateManager& store = *TParamControlStateManager::Instance();
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: {
        platform::TStringList lines;
        lines.SetText(platform::AnsiToWide(bytes));
        for (int i = 0; i < lines.Count(); ++i) store.ParseLine(lines[i]);
        break;
      }
      case 1:
        store.ParseLine(L"ControlSetup =" + Wide(qvmgen::EncodeCompressed(bytes)));
        break;
      case 2:
        store.ParseLine(L"ControlSetup =" + Wide(qvmgen::EncodeControlSetup(bytes)));
        break;
      default: {
        static const std::string path = "/tmp/wux-fuzz-body-" + std::to_string(getpid()) + ".qvm";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
          std::fwrite(bytes.data(), 1, bytes.size(), f);
          std::fclose(f);
          store.LoadFromFile(Wide(path));
        }
        break;
      }
    }
  } catch (const std::exception&) {
    // A record or motor-type line that does not parse: a failed load.
  }
  CheckStore(store);
  return 0;
}
