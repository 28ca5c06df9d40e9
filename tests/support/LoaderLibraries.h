#pragma once
// The communication library and the loader library loaded from the build's
// own folder through the platform layer, as the console program loads them,
// with the loader exports the program calls.
#include <string>

#include "platform/Module.h"

namespace wuxtest {

struct LoaderLibraries {
  platform::HMODULE Com = nullptr;
  platform::HMODULE Loader = nullptr;
  int (*SetComDLL)(platform::HMODULE) = nullptr;
  int (*ConfigureEthernet)(std::wstring, std::wstring) = nullptr;
  int (*Configure)(int) = nullptr;
  int (*wTransferFile)(std::wstring, bool, bool) = nullptr;
  int (*TransferFile)(const char*, bool) = nullptr;
};

// Throws std::runtime_error when a library cannot be loaded or lacks one of
// the exports.
LoaderLibraries LoadLoaderLibraries();

}  // namespace wuxtest
