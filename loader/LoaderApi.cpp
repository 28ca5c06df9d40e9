#include "loader/LoaderApi.h"

#include <cstring>

#include "loader/ComLibraryApi.h"
#include "loader/Connect.h"
#include "loader/LoaderState.h"
#include "platform/Text.h"

namespace LoaderApi {

namespace {

// The communication library's version text arrives here. It is asked for
// at most 9 characters and the NUL; the buffer is larger and zeroed, so a
// library that writes nothing or a little more than promised leaves a
// terminated text behind all the same.
constexpr size_t ComVersionScratchSize = 256;

int ConnectSerialAt(int ComPort, int Address) {
  if (ComPort <= 0) return 1;
  MotorAddress = Address;
  try {
    return ConnectSerial(ComPort, &Connected) == 1 ? 1 : -2;
  } catch (...) {
    return -2;
  }
}

}  // namespace

int GetDLLVersion(char* Buffer, int* Length) {
  // Loaded once: another thread's SetComDLL may bind the entry anew.
  const auto comGetDLLVersion = TComLibraryApi.GetDLLVersion.Load();
  if (Buffer == nullptr || Length == nullptr || comGetDLLVersion == nullptr) return 0;
  try {
    char comVersion[ComVersionScratchSize] = {};
    int comLength = 0;
    comGetDLLVersion(comVersion, &comLength);
    comVersion[ComVersionMaxLength] = '\0';
    // Both texts are code-page text; the code page maps every byte to a
    // character and back, so joining them keeps the bytes as they are.
    std::string text = std::string(VersionPrefix) + comVersion;
    std::memcpy(Buffer, text.c_str(), text.size() + 1);
    *Length = static_cast<int>(text.size());
    return 1;
  } catch (...) {
    return 0;
  }
}

int SetComDLL(platform::HMODULE ComLibrary) {
  if (ComLibrary == nullptr) return 0;
  ComLibraryHandle = ComLibrary;
  const TBindResult result = BindComLibrary(ComLibrary);
  return result < brOk ? result : 0;
}

int Configure(int ComPort) { return ConnectSerialAt(ComPort, DefaultMotorAddress); }

int ConfigureAddr(int ComPort, int MotorAddress) { return ConnectSerialAt(ComPort, MotorAddress); }

int ConfigureEthernet(std::wstring Address, std::wstring LocalAddress) {
  return ConnectEthernet(std::move(Address), std::move(LocalAddress), &Connected) == 1 ? 1 : -2;
}

int TransferFile(const char* FileName, bool SaveInFlash) {
  const std::wstring name = platform::NarrowFileNameToWide(FileName != nullptr ? FileName : "");
  return wTransferFile(name, SaveInFlash, true);
}

}  // namespace LoaderApi
